// The file-system commands in a temporary home: inside the scope they work as the
// page's file store uses them; outside it, or through a link that leads out, they
// are refused before anything is touched.
#include <unistd.h>

#include <fstream>
#include <regex>

#include "plugins/plugins.hpp"
#include "support/fake_app.hpp"

namespace orv::test {
namespace {

// The tests send file commands to a host and check the outcome twice where it matters: in the
// answer, and directly on disk. Most commands take their path and options as JSON arguments, but
// writes carry the bytes as a raw body and move the path and the options, as JSON text, into
// headers. A base directory number says which folder a relative path starts from: 15 leads to the
// local data folder, and 7, used in the last test, to the downloads folder.
const json local_data = {{"baseDir", 15}};

// The test library builds a new fixture for each test, so each starts with its own host and no
// open files from another.
class fs_commands : public ::testing::Test {
protected:
    std::unique_ptr<plugin_host> host = host_with(plugins::make_fs_plugin);
    stdfs::path data() const { return host->dirs().app_local_data; }

    // The path goes into the header as given, so a caller must encode special characters itself.
    // Options passed here replace the default entirely and must name the base directory again.
    void write_file(const std::string& path, const fw::bytes& data, const json& options = local_data) {
        host->ok("plugin:fs|write_file", json::object(), data, {{"path", path}, {"options", options.dump()}});
    }
    // A failed read marks the test as failed but does not stop it; the empty result then also
    // differs from any non-empty content expected.
    fw::bytes read_file(const std::string& path) {
        auto r = host->invoke("plugin:fs|read_file", {{"path", path}, {"options", local_data}});
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r && std::holds_alternative<fw::bytes>(*r) ? std::get<fw::bytes>(*r) : fw::bytes{};
    }
    // Lists temporary files that a write left behind. Only the folder itself is searched, not its
    // subfolders.
    std::vector<std::string> leftovers(const stdfs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(dir))
            if (e.path().filename().string().ends_with(".part")) names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(fs_commands, the_file_store_round_trip_inside_the_local_data_folder) {
    // Neither folder exists yet, so without the recursive option the inner one would have no
    // parent.
    host->ok("plugin:fs|mkdir", {{"path", "orvendal/downloads"}, {"options", {{"baseDir", 15}, {"recursive", true}}}});
    // Zero, 255, line feed and carriage return are included because treating the content as text
    // could change them.
    const fw::bytes payload{0, 1, 2, 255, 10, 13};
    // The path travels URI-encoded in a header beside the raw body.
    write_file("orvendal/downloads/a%20b.bin", payload);
    EXPECT_TRUE(stdfs::exists(data() / "orvendal/downloads/a b.bin"));
    // Here the path is a JSON argument, so the space is written plainly, unlike in the header
    // above.
    EXPECT_EQ(read_file("orvendal/downloads/a b.bin"), payload);

    const json info = host->ok("plugin:fs|stat", {{"path", "orvendal/downloads/a b.bin"}, {"options", local_data}});
    EXPECT_EQ(info["size"], payload.size());
    EXPECT_EQ(info["isFile"], true);

    host->ok("plugin:fs|mkdir", {{"path", "orvendal/downloads/sub"}, {"options", local_data}});
    const json entries = host->ok("plugin:fs|read_dir", {{"path", "orvendal/downloads"}, {"options", local_data}});
    ASSERT_EQ(entries.size(), 2u);
    // One comparison covers both entries: for the file both sides are true, for the folder "sub"
    // both are false.
    for (const auto& e : entries) EXPECT_EQ(e["isFile"], e["name"] == "a b.bin") << e.dump();

    // copy_file in from an absolute path (the save flow copies out the same way).
    host->ok("plugin:fs|copy_file", {{"fromPath", (data() / "orvendal/downloads/a b.bin").string()},
                                      {"toPath", "copy.bin"},
                                      {"options", {{"toPathBaseDir", 15}}}});
    EXPECT_EQ(read_file("copy.bin"), payload);

    host->ok("plugin:fs|remove", {{"path", "copy.bin"}, {"options", local_data}});
    EXPECT_FALSE(stdfs::exists(data() / "copy.bin"));
    EXPECT_TRUE(leftovers(data() / "orvendal/downloads").empty());
}

TEST_F(fs_commands, refuses_paths_outside_the_scope) {
    const auto outside = host->root() / "elsewhere";
    stdfs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "x";
    // The link itself lies inside the scope, so its path looks allowed; only following it shows
    // that it leads outside.
    stdfs::create_directory_symlink(outside, data() / "link-out");

    // The cases cover absolute paths, climbing out with "..", the link, and a relative path
    // without a base. In the copy only the source is forbidden, since the target alone would be
    // accepted.
    const std::vector<std::pair<std::string, json>> refused = {
        {"plugin:fs|read_file", {{"path", (outside / "secret.txt").string()}}},
        {"plugin:fs|read_file", {{"path", "../../elsewhere/secret.txt"}, {"options", local_data}}},
        {"plugin:fs|read_file", {{"path", "link-out/secret.txt"}, {"options", local_data}}},
        {"plugin:fs|stat", {{"path", "/etc/passwd"}}},
        {"plugin:fs|mkdir", {{"path", (outside / "new").string()}}},
        {"plugin:fs|remove", {{"path", (outside / "secret.txt").string()}}},
        {"plugin:fs|read_dir", {{"path", "relative/without/base"}}},
        {"plugin:fs|copy_file", {{"fromPath", (outside / "secret.txt").string()}, {"toPath", "stolen"}, {"options", {{"toPathBaseDir", 15}}}}},
        {"plugin:fs|open", {{"path", (outside / "secret.txt").string()}, {"options", {{"read", true}}}}},
    };
    for (const auto& [command, args] : refused) {
        const auto text = host->error(command, args);
        EXPECT_TRUE(text.starts_with("forbidden path")) << command << " " << args.dump() << ": " << text;
    }
    // An unknown base number gives a different error, because there is no folder to build a path
    // from.
    EXPECT_NE(host->error("plugin:fs|stat", {{"path", "x"}, {"options", {{"baseDir", 99}}}}).find("base directory"),
              std::string::npos);
    // A write through the header path is checked the same way.
    host->error("plugin:fs|write_file", json::object(), fw::bytes{1}, {{"path", (outside / "w").string()}});
    EXPECT_TRUE(stdfs::exists(outside / "secret.txt"));
    // An error text alone would not prove that nothing happened, so the disk is checked for every
    // target that a refused command could have created.
    EXPECT_FALSE(stdfs::exists(outside / "new"));
    EXPECT_FALSE(stdfs::exists(outside / "w"));
    EXPECT_FALSE(stdfs::exists(data() / "stolen"));
}

TEST_F(fs_commands, a_missing_file_is_recognisable_and_a_failed_write_leaves_nothing) {
    const auto text = host->error("plugin:fs|read_file", {{"path", "nope.bin"}, {"options", local_data}});
    // The text must contain one of two phrases, in any letter case; rewording the error would
    // break whoever recognises a missing file by it.
    EXPECT_TRUE(std::regex_search(text, std::regex("no such file|os error 2", std::regex::icase))) << text;

    // Writing over a folder fails at the final step: the folder stays, no temporary file remains.
    stdfs::create_directories(data() / "taken" / "inner");
    host->error("plugin:fs|write_file", json::object(), fw::bytes(4096, 7), {{"path", "taken"}, {"options", local_data.dump()}});
    EXPECT_TRUE(stdfs::is_directory(data() / "taken"));
    EXPECT_TRUE(leftovers(data()).empty());

    // An existing file is replaced whole, and createNew refuses to replace it.
    write_file("f.txt", {'o', 'l', 'd', '!'});
    // The second content is shorter on purpose: overwriting in place without truncating would
    // leave "nld!".
    write_file("f.txt", {'n'});
    EXPECT_EQ(read_file("f.txt"), fw::bytes{'n'});
    host->error("plugin:fs|write_file", json::object(), fw::bytes{'z'},
                {{"path", "f.txt"}, {"options", json({{"baseDir", 15}, {"createNew", true}}).dump()}});
    EXPECT_EQ(read_file("f.txt"), fw::bytes{'n'});
    write_file("f.txt", {'+'}, {{"baseDir", 15}, {"append", true}});
    EXPECT_EQ(read_file("f.txt"), (fw::bytes{'n', '+'}));
}

TEST_F(fs_commands, open_files_are_resources_until_closed) {
    const json rid = host->ok("plugin:fs|open", {{"path", "r.bin"},
                                                 {"options", {{"baseDir", 15}, {"read", true}, {"write", true}, {"create", true}}}});
    ASSERT_TRUE(rid.is_number());
    // A raw write has no JSON arguments to hold the resource number, so it travels as text in a
    // header. The other commands take it as a number.
    const std::map<std::string, std::string> rid_header{{"rid", std::to_string(rid.get<int>())}};
    EXPECT_EQ(host->ok("plugin:fs|write", json::object(), fw::bytes{'a', 'b', 'c', 'd', 'e'}, rid_header), 5);
    // The write left the position at 5. Moving to 1 and reading 3 bytes gives b, c, d and leaves
    // it at 4.
    EXPECT_EQ(host->ok("plugin:fs|seek", {{"rid", rid}, {"offset", 1}, {"whence", 0}}), 1);
    auto part = host->invoke("plugin:fs|read", {{"rid", rid}, {"len", 3}});
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(std::get<fw::bytes>(*part), (fw::bytes{'b', 'c', 'd'}));
    host->ok("plugin:fs|ftruncate", {{"rid", rid}, {"len", 2}});
    EXPECT_EQ(host->ok("plugin:fs|fstat", {{"rid", rid}})["size"], 2);
    // Whence 2 counts from the end, so offset 0 reports the new length of 2, although the position
    // was 4 before the file was cut.
    EXPECT_EQ(host->ok("plugin:fs|seek", {{"rid", rid}, {"offset", 0}, {"whence", 2}}), 2);

    // Closed through the host's resource table rather than a file command; from then on the number
    // is as invalid as one never given out.
    ASSERT_TRUE(host->resources().close(rid.get<std::uint32_t>()).has_value());
    EXPECT_NE(host->error("plugin:fs|read", {{"rid", rid}, {"len", 1}}).find("invalid"), std::string::npos);
    EXPECT_NE(host->error("plugin:fs|fstat", {{"rid", 987654}}).find("invalid"), std::string::npos);
}

TEST_F(fs_commands, removing_a_link_removes_the_link_not_its_target) {
    write_file("target.txt", {'t'});
    // Link and target are both inside the scope, so following the link would be allowed and would
    // delete the wrong file.
    stdfs::create_symlink(data() / "target.txt", data() / "alias.txt");
    host->ok("plugin:fs|remove", {{"path", "alias.txt"}, {"options", local_data}});
    // This looks at the link itself, whereas an existence check would follow it to the target.
    EXPECT_FALSE(stdfs::is_symlink(data() / "alias.txt"));
    EXPECT_TRUE(stdfs::exists(data() / "target.txt"));

    host->ok("plugin:fs|mkdir", {{"path", "tree/a/b"}, {"options", {{"baseDir", 15}, {"recursive", true}}}});
    // Without the recursive option a folder with content must survive, so that the next call still
    // has a whole tree to remove.
    host->error("plugin:fs|remove", {{"path", "tree"}, {"options", local_data}});  // not empty
    host->ok("plugin:fs|remove", {{"path", "tree"}, {"options", {{"baseDir", 15}, {"recursive", true}}}});
    EXPECT_FALSE(stdfs::exists(data() / "tree"));
}

TEST_F(fs_commands, the_downloads_folder_is_in_scope_and_the_documents_folder_is_not) {
    write_file("report.txt", {'r'}, {{"baseDir", 7}});
    EXPECT_TRUE(stdfs::exists(host->dirs().download / "report.txt"));
    const auto documents = host->root() / "Documents";
    stdfs::create_directories(documents);
    // Documents lies under the same root as the allowed folders, so being in the home is not
    // enough to be in scope.
    host->error("plugin:fs|write_file", json::object(), fw::bytes{'r'}, {{"path", (documents / "report.txt").string()}});
    EXPECT_FALSE(stdfs::exists(documents / "report.txt"));
}

}  // namespace
}  // namespace orv::test
