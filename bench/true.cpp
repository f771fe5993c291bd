// The floor of a request: a program that does nothing, built and linked as
// `service` is (the release flags, the same static link), so the comparison
// shows what a request costs beyond starting a process at all.
int main() {
    return 0;
}
