#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

/** The ways a host sets its process's locale before it loads a plug-in:
    none (the C locale), the number locale only, the whole locale from the
    user's environment (what gtk_init does), and the C++ global locale. The
    named ones write numbers with a decimal comma; Turkish also folds the
    case of "I" its own way. scripts/setup.sh generates both. */
enum class HostLocale
{
    classic,
    germanNumbers,         // setlocale (LC_NUMERIC, "de_DE.UTF-8")
    germanEnvironment,     // LC_ALL=de_DE.UTF-8, setlocale (LC_ALL, "")
    turkishEnvironment,    // LC_ALL=tr_TR.UTF-8, setlocale (LC_ALL, "")
    germanCppGlobal        // std::locale::global (std::locale ("de_DE.UTF-8"))
};

inline const char* nameOf (HostLocale l)
{
    switch (l)
    {
        case HostLocale::classic:             return "Classic";
        case HostLocale::germanNumbers:       return "GermanNumbers";
        case HostLocale::germanEnvironment:   return "GermanEnvironment";
        case HostLocale::turkishEnvironment:  return "TurkishEnvironment";
        case HostLocale::germanCppGlobal:     return "GermanCppGlobal";
    }

    return "?";
}

/** Every way, for a parameterised test. */
inline const auto allHostLocales = ::testing::Values (HostLocale::classic, HostLocale::germanNumbers,
                                                       HostLocale::germanEnvironment, HostLocale::turkishEnvironment,
                                                       HostLocale::germanCppGlobal);

inline std::string hostLocaleName (const ::testing::TestParamInfo<HostLocale>& info)
{
    return nameOf (info.param);
}

/** Sets the process's locale the host's way, and puts back what was there.
    A locale the system lacks is a failure, not a reason to skip: run
    scripts/setup.sh. */
class ScopedHostLocale
{
public:
    explicit ScopedHostLocale (HostLocale way)
        : previousC (std::setlocale (LC_ALL, nullptr)), previousCpp (std::locale())
    {
        if (const char* env = std::getenv ("LC_ALL"))
        {
            hadEnvironment = true;
            previousEnvironment = env;
        }

        switch (way)
        {
            case HostLocale::classic:
                applied = true;
                return;

            case HostLocale::germanNumbers:
                applied = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
                break;

            case HostLocale::germanEnvironment:
            case HostLocale::turkishEnvironment:
                setenv ("LC_ALL", way == HostLocale::germanEnvironment ? "de_DE.UTF-8" : "tr_TR.UTF-8", 1);
                applied = std::setlocale (LC_ALL, "") != nullptr;
                break;

            case HostLocale::germanCppGlobal:
                try
                {
                    // A named global locale also sets the C library's.
                    std::locale::global (std::locale ("de_DE.UTF-8"));
                    applied = true;
                }
                catch (const std::runtime_error&)
                {
                    applied = false;
                }
                break;
        }

        applied = applied && std::strcmp (std::localeconv()->decimal_point, ",") == 0;
    }

    ~ScopedHostLocale()
    {
        std::locale::global (previousCpp);
        std::setlocale (LC_ALL, previousC.c_str());

        if (hadEnvironment)
            setenv ("LC_ALL", previousEnvironment.c_str(), 1);
        else
            unsetenv ("LC_ALL");
    }

    /** The locale is in force (for the named ones: numbers have a decimal comma). */
    bool isApplied() const { return applied; }

private:
    std::string previousC;
    std::locale previousCpp;
    bool hadEnvironment = false;
    std::string previousEnvironment;
    bool applied = false;

    ScopedHostLocale (const ScopedHostLocale&) = delete;
    ScopedHostLocale& operator= (const ScopedHostLocale&) = delete;
};

/** Applies the test's locale for its whole run, or fails it. */
#define APPLY_HOST_LOCALE(way) \
    ScopedHostLocale hostLocale (way); \
    ASSERT_TRUE (hostLocale.isApplied()) << "cannot set the locale " << nameOf (way) << " (scripts/setup.sh generates it)"

inline void PrintTo (HostLocale l, std::ostream* os)
{
    *os << nameOf (l);
}
