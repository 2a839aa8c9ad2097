#pragma once

// The rows and columns of the configuration grids that the console itself
// gives a meaning (counted with the title row and column, as the grids are).

// ExtGrid: row = port 1..256.
namespace ExtCol {
enum : int {
    Number = 1,          // extension number (typed)
    OffHookTone,         // 内线 / 外线
    FlashTime,
    ServiceClass,        // 国际 / 国内 / 市话 / 内线
    SpeedDialUse,
    BargeIn,
    IncomingTrunkCalls,
    AllowedCodeUse,
    RestrictedCodeUse,
    IpWhenBusy,
    IpDialling,
    TrunkTimeLimit,
    FirstTransferFlag,   // read-only, follows TransferTarget
    SecondTransferFlag,  // read-only, follows TransferTarget
    Lock,
    CallsToExtensions,
    SingleKeyDialling,
    IpUse,
    SpecialTrunkGroups,
    TrunkGroup,
    TransferTarget,      // busy / no-answer transfer target (typed number)
    DayPickupGroup,
    SingleKeyGroup,
    LocalIpException,
    Count                // columns, the title column included
};
} // namespace ExtCol

// LineGrid: row = trunk 1..32.
namespace LineCol {
enum : int {
    InService = 1,       // 开 / 关
    DayAnswering,
    NightAnswering,
    SpecialTrunkGroup,
    ConsecutiveNumbers,  // 开通 / 关闭
    CallerIdStandard,
    RingMode,
    LongDistance,
    IncomingCalls,
    SingleKeyDialling,
    Prompt1,
    Prompt2,
    Prompt3,
    Prompt4,
    DayRingGroup,
    NightRingGroup,
    IpGroup,
    Operator,            // operator extension (a number of ports 1..32)
    OwnNumber,           // the trunk's own number, up to 8 digits
    Count
};
} // namespace LineCol

// SysGrid: the value of a parameter is in column Value of its row.
namespace SysCol {
enum : int { Name = 1, Value = 2, Explanation = 3 };
} // namespace SysCol
namespace SysRow {
enum : int {
    TrunkAccessDigit = 4,   // "9" forbids extension numbers beginning with 9
    ConsecutiveNumbers = 6, // master switch of the trunks' consecutive numbers
    SystemPassword = 9,     // four digits
    Billing = 10,           // billing master switch (开 / 关)
    ValueReadOnly = 12,
    WakeUp = 25,            // wake-up master switch (开 / 关)
    Last = 27
};
} // namespace SysRow

// routeGrid: rows 1..10 (8 IP numbers); column Status holds the editor's
// two status cells.
namespace RouteCol {
enum : int { AllowedCode = 1, RestrictedCode = 2, IpNumber = 3, Status = 4 };
} // namespace RouteCol
namespace RouteRow {
enum : int { StatusItem = 4, StatusState = 5, IpNumbers = 8 };
} // namespace RouteRow

// PasGrid: row n = roaming account n (1..64); speed dials in rows 1..7.
namespace PasCol {
enum : int { Password = 1, SpeedDial = 2, Note = 3 };
} // namespace PasCol
namespace PasRow {
enum : int { SpeedDials = 7, Passwords = 64 };
} // namespace PasRow
