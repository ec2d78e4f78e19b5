// SPDX-License-Identifier: MIT
// A program file that stands in for Tolvane or Quorvel where the other program starts it: it
// notes how it was started and ends with 0.
//   <any name> [ARGUMENT...]
// Beside its own file it leaves "<its file name>.started": the value of
// TOLVANE_STARTED_BY_QUORVEL (an empty line when unset), then each argument on a line of its
// own. The note is written under a temporary name and renamed into place, so whoever finds it
// finds it whole. Bytes after the program (a version block) do not disturb it.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The path this program was started from, as the file system names it.
std::string ownPath(const char* argv0)
{
#ifdef _WIN32
    char buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, DWORD(sizeof buffer));
    if (n > 0 && n < sizeof buffer)
        return std::string(buffer, n);
#else
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0 && size_t(n) < sizeof buffer)
        return std::string(buffer, size_t(n));
#endif
    return argv0;
}

bool replace(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    const std::string note = ownPath(argc > 0 ? argv[0] : "stand-in") + ".started";
    const std::string temporary = note + ".tmp";
    std::string text;
    if (const char* mark = std::getenv("TOLVANE_STARTED_BY_QUORVEL"))
        text += mark;
    text += '\n';
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        text += '\n';
    }
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::perror(temporary.c_str());
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written || !replace(temporary, note)) {
        std::perror(note.c_str());
        return 1;
    }
    return 0;
}
