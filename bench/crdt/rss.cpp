#include "rss.h"

#include <fstream>
#include <malloc.h>
#include <string>

namespace bench {

namespace {

std::size_t status_kb(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoul(line.substr(field.size() + 1));
    return 0;
}

} // namespace

void settle_heap()
{
    malloc_trim(0);
}

std::size_t reset_peak_rss()
{
    // Writing 5 to clear_refs resets VmHWM to the current resident set (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS") * 1024;
}

std::size_t peak_rss()
{
    return status_kb("VmHWM") * 1024;
}

} // namespace bench
