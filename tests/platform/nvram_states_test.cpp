// Dependency snapshots: a change (or no snapshot) reads non-zero once, then
// the current values are the snapshot; unset and "" differ; delstates drops
// it; snapshots outlive the process but are not part of the committed store.
#include <functional>

#include "nvram_test_env.h"

using NvramStates = NvramTest;

TEST_F(NvramStates, ReportsEachChangeOnce) {
    const std::string list = "qa qb";
    struct step {
        const char *what;
        std::function<void()> act;
        bool changed;
    };
    const step steps[] = {
        {"no snapshot yet", [] {}, true},
        {"nothing changed", [] {}, false},
        {"qa set", [] { nvram_set("qa", "1"); }, true},
        {"same again", [] {}, false},
        {"qa set to its value", [] { nvram_set("qa", "1"); }, false},
        {"qb unset to empty", [] { nvram_set("qb", ""); }, true},
        {"qb empty to unset", [] { nvram_unset("qb"); }, true},
        {"unrelated key", [] { nvram_set("qc", "x"); }, false},
        {"qa changed and back", [] { nvram_set("qa", "2"), nvram_set("qa", "1"); }, false},
        {"qb gets a long value", [] { nvram_set("qb", std::string(NVRAM_VALUE_MAX, 'x')); }, true},
        {"its last byte changes",
         [] { nvram_set("qb", std::string(NVRAM_VALUE_MAX - 1, 'x') + "y"); }, true},
        {"newline in a value", [] { nvram_set("qa", "1\n"); }, true},
        {"snapshot dropped", [&] { nvram_delstates(list); }, true},
        {"recorded again", [] {}, false},
        {"changed in another process",
         [] {
             nvram_cmd({"set", "qa=3"});
         },
         true},
        {"both change", [] { nvram_set("qa", "4"), nvram_set("qb", "4"); }, true},
        {"and no more", [] {}, false},
    };
    for (const step &s : steps) {
        s.act();
        EXPECT_EQ(nvram_states(list) != 0, s.changed) << s.what;
    }
}

TEST_F(NvramStates, SnapshotsBelongToTheirList) {
    nvram_set("a", "1");
    EXPECT_NE(nvram_states("a b"), 0);
    EXPECT_NE(nvram_states("a"), 0); // a list of its own
    EXPECT_EQ(nvram_states("a b"), 0);
    EXPECT_EQ(nvram_states("  a   b "), 0); // the same list, blanks aside
    nvram_set("b", "2");
    EXPECT_NE(nvram_states("a b"), 0);
    EXPECT_EQ(nvram_states("a"), 0);
    nvram_delstates("a");
    EXPECT_EQ(nvram_states("a b"), 0);
    EXPECT_NE(nvram_states("a"), 0);

    EXPECT_NE(nvram_states(""), 0);
    EXPECT_EQ(nvram_states(""), 0);

    // Lists too long for a file name, and key names no file name could hold.
    std::string lng;
    for (int i = 0; i < 60; i++)
        lng += "some_rather_long_key_" + std::to_string(i) + " ";
    const std::string odd = "x/y ../z %41 a+b";
    for (const std::string &l : {lng, odd}) {
        EXPECT_NE(nvram_states(l), 0) << l;
        EXPECT_EQ(nvram_states(l), 0) << l;
    }
    nvram_set("some_rather_long_key_59", "v");
    nvram_set("x/y", "v");
    EXPECT_NE(nvram_states(lng), 0);
    EXPECT_NE(nvram_states(odd), 0);
    nvram_delstates(lng);
    EXPECT_NE(nvram_states(lng), 0);
    // Lists that look alike once made file names still keep apart.
    for (const auto &[one, other] :
         {std::pair<std::string, std::string>{"x/y", "x%2Fy"}, {"a b", "a+b"}}) {
        nvram_states(one);
        EXPECT_NE(nvram_states(other), 0) << other;
        EXPECT_EQ(nvram_states(one), 0) << one;
        EXPECT_EQ(nvram_states(other), 0) << other;
    }
}

TEST_F(NvramStates, StateChangeKeepsItsOwnSnapshot) {
    nvram_set("static_leases", "aa:bb=host=1.2.3.4");
    EXPECT_NE(nvram_state_change("static_leases"), 0);
    EXPECT_EQ(nvram_state_change("static_leases"), 0);
    EXPECT_NE(nvram_states("static_leases"), 0); // the list snapshot is apart
    nvram_set("static_leases", "");
    EXPECT_NE(nvram_states("static_leases"), 0);
    EXPECT_NE(nvram_state_change("static_leases"), 0);
    EXPECT_EQ(nvram_state_change("static_leases"), 0);
    nvram_delstates("static_leases");
    EXPECT_EQ(nvram_state_change("static_leases"), 0);
}

TEST_F(NvramStates, SnapshotsOutliveTheProcessButAreNotCommitted) {
    nvram_set("dep", "1");
    pid_t pid = fork_child([] { return nvram_states("dep other"); });
    EXPECT_NE(wait_child(pid), 0);
    pid = fork_child([] { return nvram_states("dep other"); });
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(nvram_states("dep other"), 0);

    // A damaged snapshot file reads as no snapshot.
    std::string dir = nvram_live_dir() + "/states";
    for (const auto &e : std::filesystem::directory_iterator(dir))
        write_text(e.path(), "garbage", 0600);
    EXPECT_NE(nvram_states("dep other"), 0);
    EXPECT_EQ(nvram_states("dep other"), 0);

    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(nvram_cmd({"show"}, fresh_boot()).out, "dep=1\nsize: 7 bytes (1 pairs)\n");
}
