// port-holder: opens a port through TComPort in a process of its own, so that
// tests can show what a second program sees.
//
//   port-holder [--try] [--user NAME] PORT
//
// Prints one line: "opened", or "failed <reason> <code> <message>". Without
// --try it then holds the port until its standard input ends. --user drops
// to that user first (the caller must be root). Exit code 0 when opened, 1
// when the open failed, 2 on a usage or setup error.
#include "comport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {
const char* reasonName(EComPort::Reason reason) {
    switch (reason) {
    case EComPort::Reason::NoSuchDevice:
        return "NoSuchDevice";
    case EComPort::Reason::AccessDenied:
        return "AccessDenied";
    case EComPort::Reason::Busy:
        return "Busy";
    case EComPort::Reason::NoName:
        return "NoName";
    case EComPort::Reason::UntrimmedName:
        return "UntrimmedName";
    case EComPort::Reason::NotSerialPort:
        return "NotSerialPort";
    case EComPort::Reason::NameTooLong:
        return "NameTooLong";
    case EComPort::Reason::Setting:
        return "Setting";
    case EComPort::Reason::NotOpen:
        return "NotOpen";
    case EComPort::Reason::Io:
        return "Io";
    case EComPort::Reason::Other:
        return "Other";
    }
    return "Other";
}

bool becomeUser(const char* name) {
    const passwd* user = ::getpwnam(name);
    if (!user) return false;
    return ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 &&
           ::setuid(user->pw_uid) == 0;
}
} // namespace

int main(int argc, char** argv) {
    bool tryOnly = false;
    const char* user = nullptr;
    const char* port = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--try") == 0)
            tryOnly = true;
        else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc)
            user = argv[++i];
        else
            port = argv[i];
    }
    if (!port) {
        std::fprintf(stderr, "usage: port-holder [--try] [--user NAME] PORT\n");
        return 2;
    }
    if (user && !becomeUser(user)) {
        std::printf("setup cannot become user %s\n", user);
        return 2;
    }
    QCoreApplication app(argc, argv);
    TComPort comPort;
    comPort.SetPort(QString::fromLocal8Bit(port));
    try {
        comPort.Open();
    } catch (const EComPort& e) {
        std::printf("failed %s %d %s\n", reasonName(e.reason()), e.code(), e.what());
        return 1;
    }
    std::printf("opened\n");
    std::fflush(stdout);
    if (!tryOnly) {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    comPort.Close();
    return 0;
}
