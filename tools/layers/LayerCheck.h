#pragma once

// The layer rule held against the compiler's own record of what each file included: a table of
// folders and the folders each may include, the dependency lists of object files (from
// `ninja -t deps` or a make-style depfile), and the includes that break the table.

#include <istream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace layers {

// Folder (relative to the source root, e.g. "src/ui") → the other folders its files may include.
struct LayerTable
{
    std::map<std::string, std::set<std::string>> allowed;
};

// One compiled file and every file the compiler read for it, the source first, as recorded.
struct Dependencies
{
    std::string object;
    std::vector<std::string> files;
};

// "folder: other folders…" lines; '#' starts a comment. Nothing, with error set, on a malformed
// line, a folder listed twice, or an allowed folder that has no line of its own.
std::optional<LayerTable> ReadLayerTable(std::istream& in, std::string& error);

// The output of `ninja -t deps`.
std::vector<Dependencies> ParseNinjaDeps(std::istream& in);
// A make-style depfile (`-MD`, `-MM`): "target: file file \" lines.
std::vector<Dependencies> ParseDepfile(std::istream& in);

// The table folder a path (relative to the source root) belongs to: the longest folder of the
// table it lies in, subfolders included; empty when none.
std::string LayerOf(const LayerTable& table, const std::string& relativePath);

// Every dependency that breaks the table, as "source: includes header (layer may not use other)".
// Relative paths are taken from buildRoot, where the compiler ran. Files outside sourceRoot or
// inside buildRoot (system and generated headers) are not the table's business, nor are sources
// outside every table folder (tests, tools).
std::vector<std::string> Violations(const LayerTable& table, const std::vector<Dependencies>& objects,
                                    const std::string& sourceRoot, const std::string& buildRoot);

// The table's folders that a document (the README's folder table) does not name as `folder/`.
std::vector<std::string> FoldersNotNamedIn(const LayerTable& table, const std::string& document);

} // namespace layers
