/*
 * One center per process: a function-local static, built on first call.
 */
#include "NotificationCenter.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}
