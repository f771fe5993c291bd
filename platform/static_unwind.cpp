// A static executable's start files register its unwind tables with the
// unwinder, which then sorts every entry on the first backtrace (millions of
// instructions, the crash recorder's warm-up included). Linked with
// --eh-frame-hdr and these two wrapped, nothing is registered and the unwinder
// looks entries up in the sorted table the linker made, as it does for
// dynamic and static-pie programs.
extern "C" {
void __wrap___register_frame_info(const void *, void *);
void *__wrap___deregister_frame_info(const void *);

void __wrap___register_frame_info(const void *, void *) {}
void *__wrap___deregister_frame_info(const void *) {
    return nullptr;
}
}
