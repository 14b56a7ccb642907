/*
 * Defines the process-wide driver pointer, null until start-up, and its lock.
 */
#include "doorlock/BaseDoorlock.h"

TMutex DoorlockOperationLock;

TBaseDoorlock* Doorlock = nullptr;
