// The image work of one run, from the open input to the elapsed-time line.
#include "app/Run.h"

int Run::convertImage() {
    writeElapsedTime();
    return 0;
}
