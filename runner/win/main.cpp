// The zelmor program for Windows.
#include "runner.h"

namespace zelmor {
// Provided by the engine build that the program is linked with.
std::unique_ptr<EngineView> CreateEngineView(int width, int height, const EngineProject &project);
void ResyncEngineOutput();
} // namespace zelmor

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    return zelmor::RunProgram(&zelmor::CreateEngineView, &zelmor::ResyncEngineOutput);
}
