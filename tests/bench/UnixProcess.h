// What the system's own accounting says of a process that Wine runs: each Windows process is a
// Unix process whose /proc entry (seen through Wine's drive Z:) holds the CPU time and the
// resident memory of all its threads. Under Wine, the Windows calls answer another process's
// CPU time from the caller's side and do not follow it; /proc does.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace unix_process {

inline std::string ReadProcFile(int pid, const char* name) {
    std::ifstream in("Z:\\proc\\" + std::to_string(pid) + "\\" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Unix process whose command line (as Wine writes it: the Windows command line, its
// arguments apart by NULs or blanks) contains `needle`, for instance a script's unique path;
// 0 when there is none.
inline int PidWhoseCommandLineHas(const std::string& needle) {
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA("Z:\\proc\\*", &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int pid = 0;
    do {
        const int candidate = std::atoi(found.cFileName);
        if (candidate <= 0 || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::string line = ReadProcFile(candidate, "cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (line.find(needle) != std::string::npos) pid = candidate;
    } while (!pid && ::FindNextFileA(find, &found));
    ::FindClose(find);
    return pid;
}

// User and system CPU time of the process so far, in ms (the kernel counts in 1/100 s); -1 when
// it has gone.
inline double CpuMs(int pid) {
    const std::string stat = ReadProcFile(pid, "stat");
    const size_t end = stat.rfind(')'); // the name may hold blanks
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    double user = -1, system = -1;
    // From the state (field 3) on: utime is field 14, stime field 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::atof(field.c_str());
        if (n == 15) system = std::atof(field.c_str());
    }
    return user < 0 || system < 0 ? -1 : (user + system) * 10.0;
}

// The most resident memory the process has had (VmHWM), in MiB; -1 when it has gone.
inline double PeakResidentMiB(int pid) {
    const std::string status = ReadProcFile(pid, "status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atof(status.c_str() + at + 6) / 1024.0;
}

} // namespace unix_process
