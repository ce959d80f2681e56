#pragma once

class Permissions;

// Whether Quillo may read other applications' text and post keys, asked without any prompt.
// Also remembered under "permissionGranted".
bool checkAccessibilityPermission(const Permissions& permissions);
