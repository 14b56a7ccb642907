/*
 * Maps the number of a kind to its texts and its port option. A number that is none of the three
 * gives an empty text or port 0, not an error, so callers must check for that. A new kind needs a
 * case in all four switches.
 */
#include "base/InterfaceKind.h"

#include "base/SysOption.h"

// 0 matches no kind, so lookups made before start-up sets it take the default branch.
std::atomic<int> InterfaceKind{0};

std::string InterfaceTitle(int kind) {
  switch (kind) {
    case kDoorlockInterface: return "TaviroQuenta门锁接口";
    case kPoliceInterface: return "TaviroQuenta公安接口";
    case kMemberInterface: return "TaviroQuenta会员卡接口";
    default: return "";
  }
}

std::string ListenerStartedLine(int kind) {
  switch (kind) {
    case kDoorlockInterface: return "门锁接口监听服务器已经启动...";
    case kPoliceInterface: return "公安接口监听服务器已经启动...";
    case kMemberInterface: return "会员卡接口监听服务器已经启动...";
    default: return "";
  }
}

std::string ListenerStoppedLine() { return "接口监听服务器已经停止。"; }

int ListenerPortFor(const TSysOption& options, int kind) {
  switch (kind) {
    case kDoorlockInterface: return options.DoorlockPortNo;
    case kPoliceInterface: return options.PolicePortNo;
    case kMemberInterface: return options.MemberPortNo;
    default: return 0;
  }
}

// Each key must name the field ListenerPortFor returns for the same kind.
std::string ListenerPortKeyFor(int kind) {
  switch (kind) {
    case kDoorlockInterface: return "DoorlockPortNo";
    case kPoliceInterface: return "PolicePortNo";
    case kMemberInterface: return "MemberPortNo";
    default: return "";
  }
}
