// A program that runs until it is ended: the running Lumora.exe that an update replaces.

#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
