// The temporary files of ReplacedFile not yet renamed, which a signal
// removes (RemoveTemporariesOnSignals): one table for the whole process,
// in the tool's own code (temporaries.cpp). The FFmpeg module, which
// writes images and pieces, compiles replaced_file.cpp without the table
// and is handed these two functions when it is loaded (ffmpeg_module.h),
// so its files are in the same table the tool's handler reads.
#ifndef SCDETECT_TEMPORARIES_H
#define SCDETECT_TEMPORARIES_H

namespace scdetect {

// The entry for `name` in the directory open as `dir`, or -1 when the table
// is full (the file is then removed by its owner only, not on a signal).
int RegisterTemporary(int dir, const char *name);
// Frees an entry of RegisterTemporary; -1 is none.
void UnregisterTemporary(int slot);

}  // namespace scdetect

#endif  // SCDETECT_TEMPORARIES_H
