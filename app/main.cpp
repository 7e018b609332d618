/*
 * Prepares the process, then makes the status of execute() its exit status.
 */
#include "app/Run.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
    platform::noteHeapStart();
    platform::prepareStandardStreams();
    Run run(platform::commandLineArguments(argc, argv));
    return run.execute();
}
