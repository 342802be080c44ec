// Helpers of the module-dialog tests: a module made from its statement, and a dialog's control by identifier.
#pragma once

#include "modules/ModuleBase.h"
#include "platform/qt/Controls.h"
#include "profile/V6Profile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kivex_test
{
inline std::unique_ptr<CModuleBase> Module(const std::string& statement)
{
    CV6Profile profile;
    EXPECT_TRUE(profile.Translate(statement, nullptr, true)) << profile.GetError().m_strMessage;
    auto removed = profile.RemoveAll(false);
    return removed.empty() ? nullptr : std::move(removed.front());
}

template <typename W>
W* Control(const QWidget& dialog, int id)
{
    W* control = platform::FindControl<W>(&dialog, id);
    EXPECT_NE(control, nullptr) << id;
    return control;
}
} // namespace kivex_test
