#include "doorlock/BaseDoorlock.h"

TBaseDoorlock* Doorlock = nullptr;

std::mutex DoorlockOperationLock;
