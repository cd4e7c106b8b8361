// The tool's version: the project's semantic version, set by the build.
#pragma once

#ifndef MORVIK_TOOL_VERSION
#error "MORVIK_TOOL_VERSION must be defined by the build (the project version)"
#endif

namespace morvik_cli {

constexpr const char* kToolVersion = MORVIK_TOOL_VERSION;

}  // namespace morvik_cli
