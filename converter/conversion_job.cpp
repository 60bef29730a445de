// The output-name rule of the converter.
#include "converter/conversion_job.h"

std::string withAviExtension(std::string name)
{
    constexpr std::string_view kExtension = ".avi";
    const std::string_view tail = name.size() > kExtension.size()
                                      ? std::string_view(name).substr(name.size() - kExtension.size())
                                      : std::string_view(name);
    if (tail != kExtension)
        name += kExtension;
    return name;
}
