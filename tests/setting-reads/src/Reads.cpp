// A tree for scripts/check-setting-reads: one read without a range, one whose range no table tries, then a switch,
// a look-up the script names, and a ranged read a table row tries.
void Load(CKivexApp& app)
{
    width = app.GetSettingInt("VAS", "Unchecked", 100);
    height = app.GetSettingDouble("VAS", "Untried", 1.0, {0, 10});
    on = app.GetSettingInt("VAS", "Use Blank Screen", 1) != 0;
    app.GetSettingInt("GENERAL", "Input Device", 0);
    sweep = app.GetSettingDouble(section, "Sweep", 4, kSweepRange);
}
