#include "app/Run.h"

int main(int argc, char** argv) {
    Run run(argc, argv);
    return run.execute();
}
