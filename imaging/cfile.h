#pragma once

#include <cstdio>
#include <memory>

namespace morvane {

struct FileDeleter
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

/// A C stream closed with its owner.
using FilePtr = std::unique_ptr<std::FILE, FileDeleter>;

} // namespace morvane
