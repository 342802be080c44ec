// The host device a tool's windows work with: the application's host device of the tool's device type.
#pragma once

class CKivexHostDevice;

// Null when the program has no host device of that type.
CKivexHostDevice* FindHostDeviceOfType(int hostDeviceType);
