// File tests and atomic replacement, and the /proc writers on the sandbox's
// own network tunables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "support/sandbox.h"

namespace {} // namespace

TEST(Files, ExistsAndRead) {
    write_text("/tmp/qzfile", "a\nb\n");
    EXPECT_TRUE(f_exists("/tmp/qzfile"));
    // Existence is all that is asked, so a directory counts as well.
    EXPECT_TRUE(f_exists("/tmp"));
    EXPECT_FALSE(f_exists("/tmp/qzmissing"));
    EXPECT_EQ(read_file("/tmp/qzfile"), "a\nb\n");
    // A missing file reads as empty, so a caller who must tell the two apart has to ask f_exists.
    EXPECT_EQ(read_file("/tmp/qzmissing"), "");
    // /proc files report no size; they are read to their end all the same.
    EXPECT_NE(read_file("/proc/self/status").find("Pid:"), std::string::npos);
    // Large enough that a reader with a small fixed buffer would cut it short.
    std::string big(200000, 'z');
    write_text("/tmp/qzbig", big);
    EXPECT_EQ(read_file("/tmp/qzbig"), big);
}

TEST(Files, JffsIsAMountPointInTheSandbox) {
    EXPECT_TRUE(jffs_mounted()); // the sandbox mounts a file system on /jffs
}

TEST(Files, AtomicWriteReplacesContentAndMode) {
    // With this mask a mode passed only to open would turn 0777 into 0755, so the check for 0777
    // below needs the mode to be set explicitly. The mask stays in force for whatever runs later
    // in this process.
    umask(022);
    ASSERT_EQ(write_file_atomic("/tmp/qzatomic", "first\n", 0600), 0);
    EXPECT_EQ(read_text("/tmp/qzatomic"), "first\n");
    EXPECT_EQ(mode_of("/tmp/qzatomic"), 0600u);
    ASSERT_EQ(write_file_atomic("/tmp/qzatomic", "second", 0777), 0);
    EXPECT_EQ(read_text("/tmp/qzatomic"), "second");
    EXPECT_EQ(mode_of("/tmp/qzatomic"), 0777u); // the mode given, not masked
    ASSERT_EQ(write_file_atomic("/tmp/qzatomic", "", 0644), 0);
    EXPECT_EQ(read_text("/tmp/qzatomic"), "");
    // Nothing of the temporary files stays behind.
    EXPECT_EQ(run_capture({"sh", "-c", "ls /tmp | grep -c qzatomic"}).out, "1\n");
}

// The link itself has to be replaced by a new regular file. Writing through it would change the
// file it points at, so both ends are checked.
TEST(Files, AtomicWriteNeverFollowsAPlantedLink) {
    write_text("/tmp/qzvictim", "precious");
    ASSERT_EQ(symlink("/tmp/qzvictim", "/tmp/qzplanted"), 0);
    ASSERT_EQ(write_file_atomic("/tmp/qzplanted", "new", 0644), 0);
    EXPECT_EQ(read_text("/tmp/qzvictim"), "precious");
    struct stat st {};
    // lstat looks at the path itself; stat would follow a link and report a regular file either
    // way.
    ASSERT_EQ(lstat("/tmp/qzplanted", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text("/tmp/qzplanted"), "new");
}

// A missing parent directory is an error and is not created on the way.
TEST(Files, AtomicWriteFailsCleanly) {
    EXPECT_EQ(write_file_atomic("/tmp/qz-no-dir/file", "x", 0644), -1);
    EXPECT_FALSE(f_exists("/tmp/qz-no-dir"));
}

// What stands at the path beforehand, and whether a directory of the mode is
// there afterwards.
TEST(Files, EnsureOwnDirNeverLeavesALinkOrAForeignDirectory) {
    struct dir_case {
        const char *what;
        // A plain function pointer takes only lambdas without captures, so the other paths are
        // written out in each one. The lambdas return nothing because ASSERT macros need a void
        // function, and they leave only the lambda.
        void (*before)(const std::string &path);
        bool made;
    };
    const dir_case cases[] = {
        {"nothing", [](const std::string &) {}, true},
        {"a directory of another mode",
         [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0); }, true},
        {"a link to a directory",
         [](const std::string &p) {
             ASSERT_EQ(mkdir("/tmp/qzother", 0755), 0);
             ASSERT_EQ(symlink("/tmp/qzother", p.c_str()), 0);
         },
         true},
        {"a dangling link",
         [](const std::string &p) { ASSERT_EQ(symlink("/tmp/qznone", p.c_str()), 0); }, true},
        {"a file", [](const std::string &p) { write_text(p, "x"); }, true},
        {"another user's directory",
         [](const std::string &p) {
             // Giving a directory to another user needs root, so the test has to run with that
             // right.
             ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
             ASSERT_EQ(chown(p.c_str(), 1000, 1000), 0);
         },
         true},
    };
    for (const dir_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/tmp/qzdir";
        // The link's target is removed as well, because its mkdir in the link case would fail on a
        // leftover.
        run_capture({"rm", "-rf", path, "/tmp/qzother"});
        c.before(path);
        EXPECT_EQ(make_private_dir(path, 0700) == 0, c.made);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        if (c.made) {
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
        // Following the dangling link and creating what it names would show up here.
        EXPECT_FALSE(f_exists("/tmp/qznone"));
        // Only the case with a link to a directory makes this one. A chmod through the link would
        // have left it at 0700 instead of 0755.
        if (f_exists("/tmp/qzother")) {
            EXPECT_EQ(mode_of("/tmp/qzother"), 0755u) << "the link's target is left alone";
        }
    }
    // Only the last part of the path is made, never its parents.
    EXPECT_NE(make_private_dir("/tmp/qzmissing/sub", 0700), 0);
}

// What another user left at a path of ours is put out of the way, whatever
// it is; what is ours already is kept.
TEST(Files, OwnPathsReplaceWhatWasThere) {
    enum class left { nothing, link, file, foreign_file, foreign_dir, own_dir };
    // Puts the path into one known state, so that each operation below starts from the same place
    // whatever the one before it did. The victim file is written anew each time too.
    auto leave = [](left what, const std::string &path) {
        // This removes the path only, not the names beginning with it and a dot, so what was moved
        // aside piles up over the whole loop and can be counted at the end.
        run_capture({"rm", "-rf", path});
        write_text("/tmp/qzvictim", "precious");
        switch (what) {
        case left::nothing:
            break;
        case left::link:
            symlink("/tmp/qzvictim", path.c_str());
            break;
        case left::file:
            write_text(path, "kept");
            break;
        case left::foreign_file:
            write_text(path, "theirs");
            chown(path.c_str(), 65534, 65534);
            break;
        case left::foreign_dir:
            mkdir(path.c_str(), 0777);
            write_text(path + "/inside", "theirs");
            chown(path.c_str(), 65534, 65534);
            break;
        case left::own_dir:
            // The owner is not changed here, and that is the only thing that sets this state apart
            // from the foreign directory.
            mkdir(path.c_str(), 0777);
            write_text(path + "/inside", "ours");
            break;
        }
    };
    const left all[] = {left::nothing,      left::link,        left::file,
                        left::foreign_file, left::foreign_dir, left::own_dir};
    const std::string p = "/tmp/qzown";
    // Four operations are tried on every state, each after a fresh setup: make a directory, make a
    // file, place a link, and ask whether the path can be appended to.
    for (left what : all) {
        SCOPED_TRACE(static_cast<int>(what));
        struct stat st {};

        leave(what, p);
        ASSERT_EQ(make_private_dir(p, 0755), 0);
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(mode_of(p), 0755u);
        // Only our own directory keeps its content; the one that replaces a foreign directory
        // starts empty.
        EXPECT_EQ(f_exists(p + "/inside"), what == left::own_dir);

        leave(what, p);
        ASSERT_EQ(ensure_own_file(p, 0600), 0);
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        // Our own file keeps its text. A foreign file is replaced, so "theirs" must be gone and
        // the new file is empty.
        EXPECT_EQ(read_text(p), what == left::file ? "kept" : "");

        leave(what, p);
        // The target comes first and the path of the link second, as with symlink.
        ASSERT_EQ(replace_symlink("/sbin/rc", p), 0);
        // readlink adds no terminator, so the buffer is zeroed and its last byte held back.
        char target[64] = {};
        ASSERT_GT(readlink(p.c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/sbin/rc");

        leave(what, p);
        // Links and directories are refused whoever owns them, while a missing path and a regular
        // file are accepted, even another user's.
        EXPECT_EQ(can_append(p),
                  what != left::link && what != left::foreign_dir && what != left::own_dir);
        EXPECT_EQ(read_text("/tmp/qzvictim"), "precious");
    }
    // Nothing of the temporary names stays behind but the directories moved
    // aside: the foreign one for the directory, both for the file and the link.
    EXPECT_EQ(run_capture({"sh", "-c", "ls -d /tmp/qzown.* 2>/dev/null | wc -l"}).out, "5\n");
}

// The helpers differ in what they put before the name: /proc/sys/net/, /proc/sys/, or nothing for
// a full path. The kernel ends the value with a newline when it is read, whether or not one was
// written.
TEST(ProcWriters, WriteTheNamespacesTunables) {
    const std::string fwd = "/proc/sys/net/ipv4/ip_forward";
    EXPECT_EQ(writeprocsysnet("ipv4/ip_forward", "1"), 0);
    EXPECT_EQ(read_text(fwd), "1\n");
    EXPECT_EQ(writeprocsys("net/ipv4/ip_forward", "0"), 0);
    EXPECT_EQ(read_text(fwd), "0\n");
    EXPECT_EQ(writeint(fwd, 1), 0);
    EXPECT_EQ(read_text(fwd), "1\n");
    // The value comes first here, then the format of the path and its arguments.
    EXPECT_EQ(writevaproc("0", "/proc/sys/net/ipv4/conf/%s/forwarding", "lo"), 0);
    EXPECT_EQ(read_text("/proc/sys/net/ipv4/conf/lo/forwarding"), "0\n");
    EXPECT_EQ(writeproc(fwd, "1\n"), 0);
    EXPECT_EQ(read_text(fwd), "1\n");
}

TEST(ProcWriters, FailuresAreReported) {
    EXPECT_EQ(writeprocsysnet("ipv4/qz_no_such_entry", "1"), -1);
    EXPECT_EQ(writevaproc("1", "/proc/sys/net/ipv4/conf/%s/forwarding", "qznone"), -1);
    // The entry opens without trouble and only the write fails, so the result of the write has to
    // be passed on as well.
    EXPECT_EQ(writeprocsysnet("ipv4/ip_forward", "not a number"), -1); // the kernel refuses
    EXPECT_EQ(writeproc("/tmp", "x"), -1);
    EXPECT_EQ(writeproc("/tmp/qz-not-created", "x"), -1); // kernel entries are never created
    EXPECT_FALSE(f_exists("/tmp/qz-not-created"));
}

TEST(PrivatePlaces, DirectoriesOfThisUserOnly) {
    // Made, or taken over with the mode set.
    EXPECT_EQ(make_private_dir("/tmp/qznew", 0700), 0);
    EXPECT_EQ(mode_of("/tmp/qznew"), 0700u);
    ASSERT_EQ(mkdir("/tmp/qzopen", 0777), 0);
    // mkdir applies the umask to its mode, so the open mode has to be set once more to be sure of
    // it.
    ASSERT_EQ(chmod("/tmp/qzopen", 0777), 0);
    EXPECT_EQ(make_private_dir("/tmp/qzopen", 0700), 0);
    EXPECT_EQ(mode_of("/tmp/qzopen"), 0700u);

    // A link or a file in its place is replaced; what a link points at is
    // left alone.
    ASSERT_EQ(mkdir("/tmp/qzreal", 0755), 0);
    ASSERT_EQ(symlink("/tmp/qzreal", "/tmp/qzlink"), 0);
    write_text("/tmp/qzfile", "x");
    for (const char *planted : {"/tmp/qzlink", "/tmp/qzfile"}) {
        SCOPED_TRACE(planted);
        EXPECT_EQ(make_private_dir(planted, 0700), 0);
        struct stat st {};
        ASSERT_EQ(lstat(planted, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(mode_of(planted), 0700u);
    }
    // Had the mode been set through the link, this would now be 0700.
    EXPECT_EQ(mode_of("/tmp/qzreal"), 0755u);

    // Another user's directory is moved aside, not used; one without its
    // parent cannot be made.
    ASSERT_EQ(mkdir("/tmp/qztheirs", 0755), 0);
    ASSERT_EQ(chown("/tmp/qztheirs", 1000, 1000), 0);
    EXPECT_EQ(make_private_dir("/tmp/qztheirs", 0700), 0);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/qztheirs", &st), 0);
    // Our ownership shows that a new directory stands here, since the one made above was given to
    // user 1000.
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(mode_of("/tmp/qztheirs"), 0700u);
    EXPECT_EQ(make_private_dir("/tmp/qz-no-dir/sub", 0700), -1);
}

// The path must itself be a regular file of this user. A link is refused although its target would
// pass, and so are another user's file, a directory and a missing path.
TEST(PrivatePlaces, OwnRegularFilesOnly) {
    write_text("/tmp/qzmine", "banner");
    EXPECT_TRUE(own_regular_file("/tmp/qzmine"));
    ASSERT_EQ(symlink("/tmp/qzmine", "/tmp/qzpointer"), 0);
    EXPECT_FALSE(own_regular_file("/tmp/qzpointer"));
    write_text("/tmp/qzyours", "banner");
    ASSERT_EQ(chown("/tmp/qzyours", 1000, 1000), 0);
    EXPECT_FALSE(own_regular_file("/tmp/qzyours"));
    EXPECT_FALSE(own_regular_file("/tmp"));
    EXPECT_FALSE(own_regular_file("/tmp/qzmissing"));
}

TEST(Files, SortedEntriesOfADirectory) {
    // The directory is not made beforehand; write_text is relied on to create it.
    write_text("/tmp/qzlist/b", "");
    write_text("/tmp/qzlist/a", "");
    write_text("/tmp/qzlist/.hidden", "");
    write_text("/tmp/qzlist/B", "");
    // Hidden names are listed, but "." and ".." are not. By byte value "." is 46, "B" 66 and "a"
    // 97, whereas sorting by locale could put "a" before "B".
    EXPECT_EQ(sorted_entries("/tmp/qzlist"),
              (std::vector<std::string>{".hidden", "B", "a", "b"})); // byte order
    // A directory that cannot be read gives an empty list, the same as one with nothing in it.
    EXPECT_TRUE(sorted_entries("/tmp/qz-no-dir").empty());
}
