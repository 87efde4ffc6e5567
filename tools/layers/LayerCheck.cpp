/*
 * Holds a compiler's record of includes against a table of folders and the folders each may use.
 * ReadLayerTable turns the table text into a map, and ParseNinjaDeps or ParseDepfile turn
 * dependency output into one file list per object, source first. Violations maps each source and
 * header to its table folder through TreePath and LayerOf and collects every include the table
 * does not allow.
 */
#include "LayerCheck.h"

#include <filesystem>
#include <sstream>

namespace layers {
namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    // An all-blank line has already returned empty, so find_last_not_of cannot be npos here.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A path of the source tree in one spelling: relative to sourceRoot, normalised, no trailing '/';
// empty when it lies outside the tree or inside the build folder.
std::string TreePath(const std::string& file, const std::filesystem::path& sourceRoot,
                     const std::filesystem::path& buildRoot)
{
    std::filesystem::path path(file);
    if (path.is_relative()) {
        path = buildRoot / path;
    }
    path = path.lexically_normal();
    // lexically_relative yields an empty path when the two cannot be related, "." for the root
    // itself and a leading ".." above it, so only a path strictly below root counts as inside.
    const auto inside = [&path](const std::filesystem::path& root) {
        const std::string relative = path.lexically_relative(root).generic_string();
        return !relative.empty() && relative != "." && relative.rfind("..", 0) != 0;
    };
    // The build folder is tested separately because it may lie under the source root: with source
    // /s and build /s/b, /s/b/gen.h is inside both and is dropped.
    if (!inside(sourceRoot) || inside(buildRoot)) {
        return {};
    }
    return path.lexically_relative(sourceRoot).generic_string();
}

} // namespace

std::optional<LayerTable> ReadLayerTable(std::istream& in, std::string& error)
{
    LayerTable table;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        const auto colon = line.find(':');
        const std::string folder = Trim(line.substr(0, colon));
        // With no colon, substr takes the whole line, so a bare word is rejected here. A folder
        // name may not contain a space.
        if (colon == std::string::npos || folder.empty() || folder.find(' ') != std::string::npos) {
            error = "line " + std::to_string(number) + ": not \"folder: folders it may include\"";
            return std::nullopt;
        }
        if (table.allowed.count(folder) != 0) {
            error = "line " + std::to_string(number) + ": " + folder + " is listed twice";
            return std::nullopt;
        }
        // operator[] creates the entry even when nothing follows the colon, so "src/base:"
        // declares a folder that may use no other.
        std::set<std::string>& allowed = table.allowed[folder];
        std::istringstream others(line.substr(colon + 1));
        for (std::string other; others >> other;) {
            allowed.insert(other);
        }
    }
    // Runs after the whole table is read, so a line may name folders listed further down. "src/ui:
    // src/core" fails only if no "src/core:" line appears anywhere.
    for (const auto& [folder, allowed] : table.allowed) {
        for (const std::string& other : allowed) {
            if (table.allowed.count(other) == 0) {
                error = folder;
                error.append(" may use ").append(other).append(", which has no line of its own");
                return std::nullopt;
            }
        }
    }
    return table;
}

std::vector<Dependencies> ParseNinjaDeps(std::istream& in)
{
    // "object: #deps N, deps mtime M (VALID)" then one indented file per line, then a blank line.
    std::vector<Dependencies> objects;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        // Indented lines are files of the last header; any that come before the first header are
        // dropped.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!objects.empty()) {
                objects.back().files.push_back(Trim(line));
            }
            continue;
        }
        const auto mark = line.find(": #deps");
        if (mark != std::string::npos) {
            objects.push_back({line.substr(0, mark), {}});
        }
    }
    return objects;
}

std::vector<Dependencies> ParseDepfile(std::istream& in)
{
    // Rules end where a line does not end in '\'; a space inside a name is written "\ ".
    std::vector<Dependencies> objects;
    std::string rule;
    const auto finish = [&objects](const std::string& text) {
        const auto colon = text.find(": ");
        if (colon == std::string::npos) {
            return;
        }
        Dependencies object{Trim(text.substr(0, colon)), {}};
        std::string name;
        const std::string files = text.substr(colon + 2);
        for (std::size_t i = 0; i < files.size(); ++i) {
            // An escaped space stays part of the name; any other backslash is kept as an ordinary
            // character.
            if (files[i] == '\\' && i + 1 < files.size() && files[i + 1] == ' ') {
                name += ' ';
                ++i;
            } else if (files[i] == ' ' || files[i] == '\t' || files[i] == '\n') {
                if (!name.empty()) {
                    object.files.push_back(name);
                }
                name.clear();
            } else {
                name += files[i];
            }
        }
        if (!name.empty()) {
            object.files.push_back(name);
        }
        objects.push_back(std::move(object));
    };
    std::string line;
    while (std::getline(in, line)) {
        // A single trailing backslash continues the rule and is replaced by a space, so the last
        // name and the next one do not run together. A doubled backslash ends the rule.
        if (!line.empty() && line.back() == '\\' && (line.size() < 2 || line[line.size() - 2] != '\\')) {
            rule += line.substr(0, line.size() - 1) + ' ';
            continue;
        }
        rule += line;
        finish(rule);
        rule.clear();
    }
    // Flushes a rule left open by a final continuation line; an empty rule has no ": " and adds
    // nothing.
    finish(rule);
    return objects;
}

std::string LayerOf(const LayerTable& table, const std::string& relativePath)
{
    std::string best;
    for (const auto& entry : table.allowed) {
        const std::string& folder = entry.first;
        // A folder matches only when '/' follows it, so "src/ui" claims src/ui/a.h but not
        // src/uikit/a.h or the bare folder name. The longest match wins: with src and src/ui both
        // listed, src/ui/a.h belongs to src/ui.
        if (relativePath.size() > folder.size() && relativePath.compare(0, folder.size(), folder) == 0 &&
            relativePath[folder.size()] == '/' && folder.size() > best.size()) {
            best = folder;
        }
    }
    return best;
}

std::vector<std::string> Violations(const LayerTable& table, const std::vector<Dependencies>& objects,
                                    const std::string& sourceRoot, const std::string& buildRoot)
{
    const std::filesystem::path source = std::filesystem::path(sourceRoot).lexically_normal();
    const std::filesystem::path build = std::filesystem::path(buildRoot).lexically_normal();
    std::set<std::string> found; // a header is met once per object that includes it
    for (const Dependencies& object : objects) {
        if (object.files.empty()) {
            continue;
        }
        // The first file of each record is the compiled source; a source outside every table
        // folder is skipped.
        const std::string file = TreePath(object.files.front(), source, build);
        const std::string layer = LayerOf(table, file);
        if (layer.empty()) {
            continue;
        }
        const std::set<std::string>& allowed = table.allowed.at(layer);
        for (std::size_t i = 1; i < object.files.size(); ++i) {
            const std::string header = TreePath(object.files[i], source, build);
            if (header.empty()) {
                continue;
            }
            const std::string used = LayerOf(table, header);
            // A header in the source's own layer is always allowed. One outside every table folder
            // is never allowed and is reported as such.
            if (used == layer || (!used.empty() && allowed.count(used) != 0)) {
                continue;
            }
            std::ostringstream line;
            line << file << ": includes " << header << " (" << layer << " may not use "
                 << (used.empty() ? "a folder outside the layer table" : used) << ")";
            found.insert(line.str());
        }
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> FoldersNotNamedIn(const LayerTable& table, const std::string& document)
{
    std::vector<std::string> missing;
    for (const auto& entry : table.allowed) {
        // A folder counts as named only when written between backticks with a trailing slash, as
        // `src/ui/`; a bare src/ui does not count.
        if (document.find('`' + entry.first + "/`") == std::string::npos) {
            missing.push_back(entry.first);
        }
    }
    return missing;
}

} // namespace layers
