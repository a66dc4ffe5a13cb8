// The scdetect command: options, inputs run in parallel, progress, exit
// status (0 success, 1 an input or the output failed, 2 wrong usage).
#ifndef SCDETECT_APP_H
#define SCDETECT_APP_H

namespace scdetect {

int RunScdetect(int argc, char **argv);

}  // namespace scdetect

#endif  // SCDETECT_APP_H
