// The output-name rule of the converter.
#include "converter/conversion_job.h"

std::string withAviExtension(std::string name)
{
    return platform::withContainerExtension(std::move(name), platform::OutputContainer::Avi);
}
