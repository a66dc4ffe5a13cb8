"""python3 -m scdetect: the scdetect tool's analysis of each INPUT, as JSON.

The common options of the tool, with each input analysed by
scdetect.analyze(): in this process, over local worker processes (-j), or
on the workers of a Dask cluster (--scheduler). Writes the array of
per-input objects that ``scdetect --format json`` writes.
"""

from __future__ import annotations

import argparse
import json
import sys
from typing import List, Optional

import scdetect


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="python3 -m scdetect",
        description="Finds the cuts between shots in video files and lists their scenes (JSON).",
    )
    p.add_argument("inputs", nargs="+", metavar="INPUT",
                   help="a video file FFmpeg reads, a YUV4MPEG2 file, or raw frames with --raw and --fps")
    p.add_argument("--raw", metavar="WIDTHxHEIGHT", help="inputs are raw 8-bit gray frames of this size")
    p.add_argument("--fps", metavar="RATE", help="frame rate of raw frames: 25, 29.97, 30000/1001")
    p.add_argument("--min-confidence", type=float, metavar="X",
                   help="detector reports below this confidence are not boundaries")
    p.add_argument("--min-scene-len", metavar="N[s]",
                   help="drop boundaries that would make a scene shorter than N frames, or Ns seconds")
    p.add_argument("--raw-reports", "--keep-flashes", action="store_true",
                   help="report exactly what the detector reports, each report a cut")
    p.add_argument("--thumbnails", metavar="DIR", help="write the first frame of each scene as a PNG into DIR")
    p.add_argument("-o", "--output", metavar="FILE", help="write the report to FILE instead of standard output")
    p.add_argument("-j", "--jobs", type=int, default=1, metavar="N",
                   help="analyse up to N inputs in parallel, in worker processes")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run one task per input on the workers of this Dask scheduler (tcp://host:8786)")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress lines on standard error")
    p.add_argument("--version", action="version", version=f"scdetect {scdetect.__version__} (Python package)")
    return p


def _report(results: List[dict]) -> str:
    return "[\n" + ",\n".join(json.dumps(r, ensure_ascii=False) for r in results) + "\n]\n"


def main(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    if args.jobs < 1:
        _parser().error("--jobs must be 1 or more")
    options = {"raw": args.raw, "fps": args.fps, "min_confidence": args.min_confidence,
               "min_scene_len": args.min_scene_len, "raw_reports": args.raw_reports,
               "thumbnails": args.thumbnails}
    show_progress = not args.quiet and sys.stderr.isatty()

    if args.scheduler:
        from distributed import Client  # only needed here

        with Client(args.scheduler) as client:
            results = scdetect.analyze_many(args.inputs, client, **options)
    elif args.jobs > 1:
        results = scdetect.analyze_many(args.inputs, workers=args.jobs, **options)
    else:
        results = []
        for number, path in enumerate(args.inputs, 1):
            def progress(done: int, total: Optional[int], number: int = number) -> None:
                if show_progress:
                    of = f"/{total}" if total is not None else ""
                    sys.stderr.write(f"\rscdetect: input {number}/{len(args.inputs)}: {done}{of} frames")
            try:
                results.append(scdetect.analyze(path, progress=progress, **options))
            except ValueError as usage:
                print(usage, file=sys.stderr)
                return 2
        if show_progress:
            sys.stderr.write("\n")

    text = _report(results)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    failed = [r for r in results if r.get("error")]
    for r in failed:
        print(f"scdetect: {r['input']}: {r['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
