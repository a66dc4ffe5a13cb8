"""Mistakes the types of the results catch (each line one error)."""

import scdetect

report = scdetect.analyze("clip.mp4")
frame: str = report["cuts"][0]["frame"]
report["scene"]
scdetect.Analyzer(min_scene_len=1.5)
