// What a discriminator window takes from the program around it: the DAP board's host device (whose
// discriminator routines it uses), the application's storage shortcuts and its sound output.
#pragma once

#include <functional>
#include <string>

class CKivexHostDevice;
class CSoundGenerator;
class CStorageShortcut;

struct DiscriminatorContext
{
    // None: the window runs without a routine channel.
    CKivexHostDevice* hostDevice = nullptr;
    // The application's shortcut of that name, made from the arguments on first request; it outlives the
    // window.
    std::function<CStorageShortcut*(const std::string& folderPath, const std::string& streamName, int elementType,
                                    const std::string& name)>
        getShortcut;
    CSoundGenerator* sounds = nullptr;
};
