"""Code a user writes against the package; mypy must accept it, and must see
the mistakes in typing/misuses_results.py."""

from typing import List, Optional

import scdetect


def cut_frames(path: str) -> List[int]:
    report = scdetect.analyze(path, min_scene_len="0.6s")
    frames: List[int] = [cut["frame"] for cut in report["cuts"]]
    first: Optional[str] = report["scenes"][0]["start_smpte"] if report["scenes"] else None
    print(first, report["error"], report["width"])
    return frames


def boundaries(planes: List[object]) -> List[int]:
    with scdetect.Analyzer(min_confidence=0.5, min_scene_len=15) as analyzer:
        events: List[scdetect.Event] = []
        for k, plane in enumerate(planes):
            events += analyzer.push(plane, k * 40000)
        events += analyzer.finish()
    return [e.frame for e in events if e.is_boundary]


def many(paths: List[str]) -> List[Optional[str]]:
    return [r["error"] for r in scdetect.analyze_many(paths, workers=2)]
