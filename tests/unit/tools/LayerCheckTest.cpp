// The layer rule on what the compiler really read: each way of spelling an include that a text
// search misses, compiled for real (-MM) in a small tree of layers, and the table's own checks.
#include "LayerCheck.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sstream>

using TestSupport::TempFolder;

namespace {

// Each line reads "folder: folders it may use", and a line starting with # is a comment. Under
// this table, src/ui may use only src/platform, so reaching service or mainwnd from ui is a
// violation.
const char* const kTable = "# bottom up\n"
                           "src/platform:\n"
                           "src/service: src/platform\n"
                           "src/ui: src/platform\n"
                           "src/mainwnd: src/platform src/service src/ui\n";

// A table that fails to parse is reported through the expectation, and an empty table comes back
// instead of an exception from value().
layers::LayerTable Table()
{
    std::istringstream in(kTable);
    std::string error;
    const std::optional<layers::LayerTable> table = layers::ReadLayerTable(in, error);
    EXPECT_TRUE(table.has_value()) << error;
    return table.value_or(layers::LayerTable{});
}

// A tree of four layers whose headers are empty, with the sources a case adds.
class LayerTree
{
public:
    LayerTree()
    {
        for (const char* header : {"src/platform/Files.h", "src/service/OrvaManager.h", "src/ui/Button.h",
                                   "src/mainwnd/MainForm.h", "tests/support/Fake.h"}) {
            Add(header, "#pragma once\n");
        }
    }
    void Add(const QString& name, const QByteArray& text) const
    {
        // The parent folders are made first, because the names given here are several folders
        // deep.
        QDir().mkpath(QFileInfo(m_root.File(name)).path());
        m_root.Write(name, text);
    }
    // Compiles source as the build would (the tree's src/ an include root) and checks what it read.
    [[nodiscard]] std::vector<std::string> Check(const QString& source) const
    {
        // Compiling from build/ with ../src on the include path lets relative spellings resolve as
        // they do in the build. -MM lists the non-system headers the preprocessor opened, and -MF
        // writes that list to deps.d.
        QDir().mkpath(m_root.File("build"));
        QProcess compiler;
        compiler.setWorkingDirectory(m_root.File("build"));
        compiler.start(QStringLiteral(EXAMORA_CXX),
                       {"-MM", "-MF", "deps.d", "-I../src", "-I" + m_root.File("src"), "../" + source});
        EXPECT_TRUE(compiler.waitForFinished(30000) && compiler.exitCode() == 0)
            << compiler.readAllStandardError().toStdString();
        std::istringstream depfile(m_root.Read("build/deps.d").toStdString());
        // The root and build folders are passed so the depfile's paths, some of them relative to
        // build/, can be judged as paths under the tree.
        return layers::Violations(Table(), layers::ParseDepfile(depfile), m_root.Path().toStdString(),
                                  m_root.File("build").toStdString());
    }

private:
    TempFolder m_root;
};

TEST(LayerCheckTest, EveryFormOfAnIncludeIsJudgedByTheFileItReached)
{
    struct Case
    {
        const char* name;
        const char* source; // a file of src/ui
        const char* broken; // the header of another layer it reaches; empty when it may
    };
    const Case cases[] = {
        {"its own layer and a lower one", "#include \"Button.h\"\n#include \"platform/Files.h\"\n", ""},
        {"a relative path", "#include \"../mainwnd/MainForm.h\"\n", "src/mainwnd/MainForm.h"},
        {"angle brackets", "#include <service/OrvaManager.h>\n", "src/service/OrvaManager.h"},
        {"spaces inside the directive", "#  include   \"mainwnd/MainForm.h\"\n", "src/mainwnd/MainForm.h"},
        {"inside #if", "#if 1\n# include \"mainwnd/MainForm.h\"\n#endif\n", "src/mainwnd/MainForm.h"},
        {"through a header of its own subfolder", "#include \"ui/parts/Deep.h\"\n", "src/mainwnd/MainForm.h"},
        {"through an .inl file", "#include \"ui/Inline.inl\"\n", "src/service/OrvaManager.h"},
        {"a folder outside the table", "#include \"../../tests/support/Fake.h\"\n", "tests/support/Fake.h"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LayerTree tree;
        tree.Add("src/ui/parts/Deep.h", "#pragma once\n#include \"../../mainwnd/MainForm.h\"\n");
        tree.Add("src/ui/Inline.inl", "#include \"service/OrvaManager.h\"\n");
        tree.Add("src/ui/Widget.cpp", test.source);
        const std::vector<std::string> found = tree.Check("src/ui/Widget.cpp");
        // An empty broken string means the case expects no violation.
        if (*test.broken == '\0') {
            // The streamed message is built only when the expectation fails, so front() runs only
            // on a non-empty list.
            EXPECT_TRUE(found.empty()) << found.front();
        } else {
            ASSERT_EQ(found.size(), 1U);
            // rfind at position 0 returning 0 means the line starts with this prefix; the reason
            // that follows it is not compared here.
            EXPECT_EQ(found.front().rfind(std::string("src/ui/Widget.cpp: includes ") + test.broken, 0), 0U)
                << found.front();
        }
    }
}

// A file belongs to the table folder above it, however deep it sits: platform/detail may not use
// ui, while mainwnd/parts may use both ui and service.
TEST(LayerCheckTest, AFileInASubfolderBelongsToItsFoldersLayer)
{
    LayerTree tree;
    tree.Add("src/platform/detail/Impl.cpp", "#include \"ui/Button.h\"\n#include \"platform/Files.h\"\n");
    tree.Add("src/mainwnd/parts/Bar.cpp", "#include \"ui/Button.h\"\n#include \"service/OrvaManager.h\"\n");
    const std::vector<std::string> found = tree.Check("src/platform/detail/Impl.cpp");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front(),
              "src/platform/detail/Impl.cpp: includes src/ui/Button.h (src/platform may not use src/ui)");
    EXPECT_TRUE(tree.Check("src/mainwnd/parts/Bar.cpp").empty());
    // Tests are not a layer: they may include anything.
    tree.Add("tests/unit/AnyTest.cpp", "#include \"mainwnd/MainForm.h\"\n#include \"platform/Files.h\"\n");
    EXPECT_TRUE(tree.Check("tests/unit/AnyTest.cpp").empty());
}

// Ninja's record has a header line per target followed by indented paths, and a STALE entry is
// still read. Both parsers give the same list. Only Widget.cpp's reach into mainwnd is reported,
// because the system header lies outside the tree and Button.h is in ui's own layer.
TEST(LayerCheckTest, NinjasRecordAndADepfileGiveTheSameLists)
{
    std::istringstream ninja("src/CMakeFiles/examora_ui.dir/ui/Widget.cpp.o: #deps 3, deps mtime 1 (VALID)\n"
                             "    /tree/src/ui/Widget.cpp\n"
                             "    /tree/src/ui/../mainwnd/MainForm.h\n"
                             "    /usr/include/c++/12/string\n"
                             "\n"
                             "x.o: #deps 1, deps mtime 1 (STALE)\n"
                             "    ../src/ui/Button.h\n");
    std::istringstream depfile("x.o: /tree/src/ui/Widget.cpp \\\n /tree/src/ui/../mainwnd/MainForm.h \\\n"
                               "  /usr/include/c++/12/string\n");
    const std::vector<layers::Dependencies> fromNinja = layers::ParseNinjaDeps(ninja);
    const std::vector<layers::Dependencies> fromDepfile = layers::ParseDepfile(depfile);
    ASSERT_EQ(fromNinja.size(), 2U);
    ASSERT_EQ(fromDepfile.size(), 1U);
    EXPECT_EQ(fromNinja[0].files, fromDepfile[0].files);
    EXPECT_EQ(fromNinja[1].files, std::vector<std::string>{"../src/ui/Button.h"});
    const std::vector<std::string> found = layers::Violations(Table(), fromNinja, "/tree", "/tree/build");
    EXPECT_EQ(found,
              std::vector<std::string>{
                  "src/ui/Widget.cpp: includes src/mainwnd/MainForm.h (src/ui may not use src/mainwnd)"});
    // Headers generated into the build folder are not the table's business.
    std::istringstream generated("a.o: #deps 2, deps mtime 1 (VALID)\n    /tree/src/ui/A.cpp\n"
                                 "    /tree/build/src/examora_ui_autogen/moc_A.cpp\n");
    EXPECT_TRUE(
        layers::Violations(Table(), layers::ParseNinjaDeps(generated), "/tree", "/tree/build").empty());
}

TEST(LayerCheckTest, ATableThatCannotBeHeldIsRefusedAndTheReadmeMustNameEachLayer)
{
    // Each of these four texts is refused with an error message: a line without a colon, a folder
    // listed twice, a use of a folder the table lacks, and a folder name with a space.
    for (const char* broken : {"src/ui src/platform\n", "src/ui:\nsrc/ui:\n", "src/ui: src/nowhere\n",
                               "src/my ui: src/platform\nsrc/platform:\n"}) {
        std::istringstream in(broken);
        std::string error;
        EXPECT_FALSE(layers::ReadLayerTable(in, error).has_value()) << broken;
        EXPECT_FALSE(error.empty());
    }
    const layers::LayerTable table = Table();
    // FoldersNotNamedIn returns each table folder absent from the given readme text; this row
    // leaves out only src/mainwnd.
    EXPECT_EQ(layers::FoldersNotNamedIn(table, "| `src/platform/` | `src/service/`, `src/ui/` |"),
              std::vector<std::string>{"src/mainwnd"});
    // Layers match whole folder names, so src/uiextra is not part of src/ui and has no layer.
    EXPECT_EQ(layers::LayerOf(table, "src/ui/parts/Deep.h"), "src/ui");
    EXPECT_EQ(layers::LayerOf(table, "src/uiextra/A.h"), "");
}

} // namespace
