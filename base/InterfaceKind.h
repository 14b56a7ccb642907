// The role the server plays, fixed at start-up: 1 door lock, 2 police,
// 3 member card. Written once before the listener starts, read everywhere.
#pragma once

#include <atomic>
#include <string>

class TSysOption;

constexpr int kDoorlockInterface = 1;
constexpr int kPoliceInterface = 2;
constexpr int kMemberInterface = 3;

extern std::atomic<int> InterfaceKind;

// "TaviroQuenta门锁接口" and its siblings; empty for an unknown kind.
std::string InterfaceTitle(int kind);
// The memo line added when the listener of the kind starts.
std::string ListenerStartedLine(int kind);
// The memo line added when any listener stops.
std::string ListenerStoppedLine();
// The port option of the kind (DoorlockPortNo, PolicePortNo, MemberPortNo).
int ListenerPortFor(const TSysOption& options, int kind);
// The name of that option's key in [SysOption].
std::string ListenerPortKeyFor(int kind);
