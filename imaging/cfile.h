#pragma once

#include <cstdio>
#include <memory>

namespace morvane {

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

/// A C stream closed with its owner.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace morvane
