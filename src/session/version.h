#pragma once

// The program's version: major.minor and the build number the server compares.
namespace version {
constexpr int Major = 1;
constexpr int Minor = 2;
constexpr int Build = 26;
} // namespace version
