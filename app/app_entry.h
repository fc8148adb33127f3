#pragma once

namespace zelmor {
// Entry point of the application library: runs the whole client and returns the exit code.
__attribute__((visibility("default"))) int runApplication(int argc, char **argv);
}
