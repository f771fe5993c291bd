// Shell and system utilities: running programs, word lists, processes,
// modules, interfaces and routes, /proc writers, logging and the crash recorder.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

#ifndef QZ_PRINTF
#define QZ_PRINTF(a, b) __attribute__((format(printf, a, b)))
#endif

// ---- Running programs -------------------------------------------------------
// All programs run from an argument vector with fork/exec; PATH is searched.
// `redirect`: null (inherit), ">/dev/null" (discard stdout and stderr) or
// ">FILE" / ">>FILE" (stdout and stderr to FILE). With `pidp` the call returns
// at once after the fork, storing the child's pid; otherwise it waits, and a
// `timeout` of N > 0 seconds kills the child after N seconds.
// Returns the exit status (128+signal when killed), or -1 when it did not run.
int _evalpid(const std::vector<std::string> &argv, const char *redirect, int timeout, pid_t *pidp);
// The same, after logging the command line.
int _log_evalpid(const std::vector<std::string> &argv, const char *redirect, int timeout,
                 pid_t *pidp);
// The same, with argv[secret] logged as "********" (a password on the command
// line never reaches the log).
int _log_evalpid_masked(const std::vector<std::string> &argv, size_t secret, const char *redirect,
                        int timeout, pid_t *pidp);

// Runs argv with `input` as its standard input and waits for it; the exit
// status as _evalpid gives it. For data that must not depend on a file.
int eval_input(const std::vector<std::string> &argv, std::string_view input);

template <typename... A> int eval_va(A &&...args) {
    return _evalpid({std::string(std::forward<A>(args))...}, nullptr, 0, nullptr);
}
template <typename... A> int eval_va_silence(A &&...args) {
    return _evalpid({std::string(std::forward<A>(args))...}, ">/dev/null", 0, nullptr);
}
// Starts a daemon in the background and logs its command line; returns the
// launch result (0 when the program was started).
int log_eval_argv(const std::vector<std::string> &argv);
template <typename... A> int log_eval_va(A &&...args) {
    return log_eval_argv({std::string(std::forward<A>(args))...});
}
// Starts a daemon in the background with its output (standard output and
// error) piped into `sink` (a logger), and logs both command lines; returns
// as log_eval_argv does.
int log_eval_pipe(const std::vector<std::string> &argv, const std::vector<std::string> &sink);
// Runs a program and returns its exit status with its standard output in
// `output` (standard error discarded); it is killed after `timeout` seconds
// (0: 10).
int eval_capture(const std::vector<std::string> &argv, std::string &output, int timeout = 0);

// The only shell entries. Every outside value in the command line must pass
// through shell_quote.
int qz_system(const std::string &cmd);
int sysprintf(const char *fmt, ...) QZ_PRINTF(1, 2);
std::string shell_quote(std::string_view value); // 'value' with ' escaped
// An argument vector as one line for a log: words as they are, odd ones quoted.
std::string command_line(const std::vector<std::string> &argv);

// ---- Word lists and fields -------------------------------------------------
// foreach_first copies the first `sep`-separated word of `list` into `word`
// (at most size-1 bytes) and returns the cursor; foreach_last copies the next
// word. Runs of separators count as one. The loop ends when `word` is empty.
size_t foreach_first(std::string_view list, std::string &word, char sep = ' ', size_t size = 0);
size_t foreach_last(std::string_view list, size_t cursor, std::string &word, char sep = ' ',
                    size_t size = 0);
std::vector<std::string> split_words(std::string_view list, char sep = ' ');
// The words of `text` separated by runs of any of `blanks`, as views into it.
std::vector<std::string_view> split_blanks(std::string_view text,
                                           std::string_view blanks = " \t\r\n\v\f");
// Field n (0-based) of an entry whose fields are separated by ':' or '>';
// "" when there are fewer fields.
std::string getentrybyidx(std::string_view entry, int n);
std::string getentrybyidx_d(std::string_view entry, int n, std::string_view delims);

// ---- Processes ---------------------------------------------------------------
// By the name of the executable (/proc/<pid>/comm or the last component of
// argv[0]), in the current PID namespace.
int pidof(std::string_view name);            // a pid, or -1
int killall(std::string_view name, int sig); // 0 when something was signalled
// Process `pid` runs a program called `name`, by the same names pidof uses
// (a zombie runs nothing).
bool process_is(int pid, std::string_view name);
// kill(2): 0, or -1 with errno.
int signal_process(int pid, int sig);
// Seconds since boot (sysinfo); 0 when unknown.
unsigned long uptime_seconds();
// The kernel's host and domain names.
int set_hostname(std::string_view name);
int set_domainname(std::string_view name);

// ---- Modules ---------------------------------------------------------------
// Blank-separated lists; the insmod/rmmod/modprobe programs run once per
// name. Returns 0 when every name loaded, else the last failing status (most
// callers ignore it; the driver probe needs it). insmod runs nothing for a
// module the kernel has already, loaded or built in (/sys/module lists it):
// that counts as loaded.
int insmod(std::string_view list);
int rmmod(std::string_view list);
int modprobe(std::string_view list);
// A module name as the loaders take it: 1 to 55 letters, digits, '_' and
// '-', not starting with '-' (never an option, a path or a parameter).
bool valid_module_name(std::string_view name);
// The kernel has the loadable module `name` loaded (/sys/module/<name>, with
// '-' read as '_').
bool module_loaded(std::string_view name);

// ---- Interfaces and routes -------------------------------------------------
constexpr int IFUP = 4163; // up, broadcast, running, multicast
// flags 0 = down; a null addr leaves the address unchanged. 0 on success.
int ifconfig(const std::string &name, int flags, const char *addr, const char *mask);
// "ifconfig <ifname> <option> <value>" for a numeric setting (mtu,
// txqueuelen); a value that is no decimal number is left out, logged under
// `tag`.
void set_numeric(const char *tag, const std::string &ifname, const char *option,
                 const std::string &value);
int route_add(const std::string &ifname, int metric, const std::string &dst,
              const std::string &gateway, const std::string &mask);
// A deletion names its device: with an empty `ifname` it fails (-1) and
// deletes nothing, where the kernel would take any device.
int route_del(const std::string &ifname, int metric, const std::string &dst,
              const std::string &gateway, const std::string &mask);
// Deletes the default routes through `ifname` until a deletion fails.
void delete_default_routes(const std::string &ifname);
// Deletes the default route the system uses (the kernel's first match on any
// device): for replacing it by another, never for one link's events.
int delete_system_default_route();

int br_add_bridge(const std::string &br);
int br_del_bridge(const std::string &br);
int br_add_interface(const std::string &br, const std::string &dev);
int br_del_interface(const std::string &br, const std::string &dev);
int br_set_stp_state(const std::string &br, int on);
int br_set_bridge_forward_delay(const std::string &br, int seconds);
int br_set_bridge_max_age(const std::string &br, int seconds);
int br_set_bridge_prio(const std::string &br, int prio);
int br_set_port_prio(const std::string &br, const std::string &port, int prio);
int br_set_path_cost(const std::string &br, const std::string &port, int cost);
int br_set_port_hairpin(const std::string &br, const std::string &port, int on);
int br_set_port_stp(const std::string &br, const std::string &port, int on);

// MAC text: upper-case "%02X" joined by ':'.
int set_hwaddr(const std::string &ifname, const std::string &mac);
int get_hwaddr(const std::string &ifname, std::string &mac); // non-zero on success
// The interface is up (IFF_UP).
bool interface_is_up(const std::string &ifname);
// The name of the Ethernet interface with index 1 to `max_index` whose MAC is
// `mac`, or "" when none has it.
std::string ethernet_with_mac(const unsigned char mac[6], unsigned max_index);

// ---- Kernel settings -------------------------------------------------------
int writeproc(const std::string &path, std::string_view value);
int writeprocsys(const std::string &key, std::string_view value);    // /proc/sys/<key>
int writeprocsysnet(const std::string &key, std::string_view value); // /proc/sys/net/<key>
int writevaproc(std::string_view value, const char *fmt, ...) QZ_PRINTF(2, 3);
int writeint(const std::string &path, int n);

// ---- Files -------------------------------------------------------------------
bool f_exists(const std::string &path);
bool jffs_mounted();
std::string read_file(const std::string &path); // "" when unreadable
// The same, but "" for a symbolic link: for files of our own under /tmp.
std::string read_own_file(const std::string &path);
// At most `limit` bytes of the regular file `path` (files_limited.cpp), never
// through a link at `path` itself; `cut` tells whether the file went on.
// False when it cannot be read or is no regular file.
bool read_file_limited(const std::string &path, size_t limit, std::string &out,
                       bool *cut = nullptr);
// The same for a file only root can have written: a regular file owned by
// root that neither its group nor others may write (a script under /tmp that
// root is to run). False for any other file.
bool read_root_file(const std::string &path, size_t limit, std::string &out, bool *cut = nullptr);
// The whole of `data`, retrying short writes and EINTR; async-signal-safe.
bool write_all(int fd, std::string_view data);
// What reaches the disk before write_file_atomic returns: nothing forced, the
// file's data, or the data and the rename (the directory too).
enum class durability { none, file, file_and_directory };
// The one writer of whole files: replaces `path` through an exclusively
// created temporary file beside it and rename(2); `mode` applies to the new
// file. 0 on success.
int write_file_atomic(const std::string &path, std::string_view content, mode_t mode = 0644,
                      durability sync = durability::file);
// The directory part of `path`: "." when it has no '/', "/" for a top entry.
std::string parent_dir(const std::string &path);
// fsync of the directory that holds `path`; false when it fails.
bool sync_parent_dir(const std::string &path);
// `n` bytes at `offset` of a file or device, fewer when it is shorter;
// nothing when it cannot be opened or read.
std::optional<std::string> read_file_at(const std::string &path, off_t offset, size_t n);
// Creates `path` holding `content` only when nothing is there, following no
// link: 1 created, 0 something was there, -1 it cannot be created.
int create_exclusive(const std::string &path, std::string_view content, mode_t mode);
// Writes `text` to the FIFO at `path` without blocking and without following
// a link: -1 with errno when nothing reads it (ENXIO), it is no FIFO or the
// write falls short. 0 on success.
int write_fifo(const std::string &path, std::string_view text);
// True when `path` can be opened for appending (created when missing),
// following no link.
bool can_append(const std::string &path, mode_t mode = 0644);
// unlink(2), chmod(2), symlink(2): 0, or -1 with errno.
int remove_file(const std::string &path);
int set_mode(const std::string &path, mode_t mode);
int make_symlink(const std::string &target, const std::string &path);
// Replaces whatever is at `path` by a link to `target`, in one rename: the
// path never lacks the link, so no other process can slip its own in. 0 only
// when the link then reads back as `target`.
int replace_symlink(const std::string &target, const std::string &path);
// A regular file of our own at `path`: one that is there is kept with its
// contents; anything else is removed first and an empty file created.
int ensure_own_file(const std::string &path, mode_t mode);
// An exclusive lock on `path`, a file of our own (made, mode 0600, when
// missing; no other user can open it to hold the lock), waited for at most
// `timeout_ms`: the descriptor that holds it (released when it closes), or
// an empty one when it was not taken in time.
UniqueFd lock_path(const std::string &path, int timeout_ms);
// Renames the directory at `path` to a new name beside it (given in
// `aside`), so that a file can take its place. 0, or -1 with errno.
int move_dir_aside(const std::string &path, std::string *aside = nullptr);
// A new directory gets exactly `mode`, whatever the umask; an existing one
// is left as it is (-1, errno EEXIST).
int make_dir(const std::string &path, mode_t mode);
// A directory of our own (owner the effective user) at `path` with `mode`,
// existing or not. Whatever else is there (a file, a link, another user's
// directory, planted in a world-writable place) is removed or moved aside
// first, and logged, so nothing written into it lands elsewhere. 0, or -1.
int make_private_dir(const std::string &path, mode_t mode);
// rm -f <dir>/<prefix>*: removes the entries of `dir` whose names begin with
// `prefix` (links themselves, never what they point to).
void remove_with_prefix(const std::string &dir, std::string_view prefix);
// `path` is a regular file (not a link) of this user: one nobody else can
// have planted under /tmp.
bool own_regular_file(const std::string &path);
// chdir(2): 0, or -1 with errno.
int change_dir(const std::string &path);
// The names in a directory (not "." or ".."), in byte order; none when it
// cannot be read.
std::vector<std::string> sorted_entries(const std::string &directory);

// ---- Logging -----------------------------------------------------------------
void qz_loginfo(const char *tag, const char *fmt, ...) QZ_PRINTF(2, 3);
void qz_debug(int level, const char *fmt, ...) QZ_PRINTF(2, 3); // only with console_debug=1
void qz_logstart(const char *tag, int status);
// A setting's value that was left out: "<key>: entry "<value>" left out
// (<reason>)", the value cut at 120 bytes, control characters shown as '?'.
void qz_log_left_out(const char *tag, std::string_view key, std::string_view value,
                     const char *reason);
// The common back end: one line at a syslog(3) priority.
void qz_log(const char *tag, int priority, const char *fmt, va_list ap) QZ_PRINTF(3, 0);

// ---- Board -------------------------------------------------------------------
void led_control(int led, int state);
void airbag_init(int argc, char **argv, char **envp);
void airbag_setpostinfo(const char *text);

// ---- Bounded text helpers -------------------------------------------------
// Never write beyond `size`, always end the text.
size_t qz_strncat(char *dst, size_t size, const char *src);
int qz_snprintf(char *dst, size_t size, const char *fmt, ...) QZ_PRINTF(3, 4);
std::string strprintf(const char *fmt, ...) QZ_PRINTF(1, 2);
std::string vstrprintf(const char *fmt, va_list ap) QZ_PRINTF(1, 0);
