/*
 * Gives each test a private folder. The constructor creates a randomly named root under the
 * temporary folder, write and folder create paths below it, and the destructor deletes the whole
 * tree.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace jsfx::test {

// A fresh folder below the system's temporary folder, removed again with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        // Two random_device draws in the name make a clash with another run unlikely.
        root_ = std::filesystem::temp_directory_path() /
                ("velk-jsfx-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // Owner permissions go back on the root first, so removal can proceed after a test locked
        // it down. Errors are ignored, since a throw from a destructor would end the program.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Writes a file below the root (creating its folders) and returns its path.
    std::filesystem::path write(const std::string& relative, std::string_view contents) const {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode writes the bytes unchanged.
        std::ofstream out(path, std::ios::binary);
        out.write(contents.data(), std::streamsize(contents.size()));
        return path;
    }

    std::filesystem::path folder(const std::string& relative) const {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::filesystem::path root_;
};

} // namespace jsfx::test
