// examora_layer_check TABLE SOURCE_ROOT BUILD_ROOT: holds every object file of the Ninja build in
// BUILD_ROOT against the layer table, checks that each folder of src/ has its place in the table
// and that the README's folder table names each layer. Exit 0 when all holds, 1 when not, 77
// (skipped) when the build is not a Ninja build.
#include "LayerCheck.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// The output of `ninja -t deps` in the build folder; nothing when ninja cannot say.
std::optional<std::string> NinjaDeps(const std::string& buildRoot)
{
    const std::string command = "ninja -C '" + buildRoot + "' -t deps 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        text.append(chunk, got);
    }
    if (::pclose(pipe) != 0) {
        return std::nullopt;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: examora_layer_check TABLE SOURCE_ROOT BUILD_ROOT\n";
        return 2;
    }
    const std::string sourceRoot = std::filesystem::absolute(argv[2]).string();
    const std::string buildRoot = std::filesystem::absolute(argv[3]).string();
    if (!std::filesystem::exists(std::filesystem::path(buildRoot) / "build.ninja")) {
        std::cout << "not a Ninja build: the compiler's dependency record is not at hand\n";
        return 77;
    }
    std::ifstream tableFile(argv[1]);
    std::string error = "cannot be read";
    const std::optional<layers::LayerTable> table =
        tableFile.is_open() ? layers::ReadLayerTable(tableFile, error) : std::nullopt;
    if (!table) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    int status = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(sourceRoot) / "src")) {
        const std::string folder = "src/" + entry.path().filename().string();
        if (entry.is_directory() && table->allowed.count(folder) == 0) {
            std::cerr << folder << ": not in the layer table " << argv[1] << "\n";
            status = 1;
        }
    }
    std::ifstream readme(std::filesystem::path(sourceRoot) / "README.md");
    std::stringstream readmeText;
    readmeText << readme.rdbuf();
    for (const std::string& folder : layers::FoldersNotNamedIn(*table, readmeText.str())) {
        std::cerr << "README.md: the folder table does not name `" << folder << "/`\n";
        status = 1;
    }
    const std::optional<std::string> deps = NinjaDeps(buildRoot);
    if (!deps) {
        std::cerr << "ninja -t deps failed in " << buildRoot << "\n";
        return 1;
    }
    std::istringstream depsText(*deps);
    const std::vector<layers::Dependencies> objects = layers::ParseNinjaDeps(depsText);
    if (objects.empty()) {
        std::cerr << "no object has a dependency record yet: build first\n";
        return 1;
    }
    for (const std::string& violation : layers::Violations(*table, objects, sourceRoot, buildRoot)) {
        std::cerr << violation << "\n";
        status = 1;
    }
    std::cout << objects.size() << " object files checked against " << table->allowed.size() << " layers\n";
    return status;
}
