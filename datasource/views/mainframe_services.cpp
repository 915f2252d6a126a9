/*
 * Holds the installed main frame and the dispatch log, and supplies the base answers used when no
 * main frame is installed. Windows reach the main frame through MainFrameServices, and each
 * command form is packed into one record that goes to the virtual Dispatch. Both pointers are
 * plain globals that this code neither owns nor deletes, so an installer must take its object out
 * again before destroying it.
 */
#include "mainframe_services.h"

#include "jobs/job_manager.h"

namespace {

UDialogMainFrame* installedMainFrame = nullptr;
UDispatchLog* dispatchLog = nullptr;

} // namespace

std::string UDialogMainFrame::GetSettingsFile()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    // A length not below the buffer size means the path didn't fit, so the buffer isn't used.
    std::string path(folder, length < sizeof folder ? length : 0);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + "velora32.ini";
}

UDialogMainFrame* SetDialogMainFrame(UDialogMainFrame* mainFrame)
{
    UDialogMainFrame* previous = installedMainFrame;
    installedMainFrame = mainFrame;
    return previous;
}

UDialogMainFrame* GetDialogMainFrame()
{
    return installedMainFrame;
}

UDialogMainFrame& MainFrameServices()
{
    // A plain base object stands in when nothing is installed, so callers can use the reference
    // without a null test.
    static UDialogMainFrame none;
    return installedMainFrame ? *installedMainFrame : none;
}

UDispatchLog* SetDispatchLog(UDispatchLog* log)
{
    UDispatchLog* previous = dispatchLog;
    dispatchLog = log;
    return previous;
}

void RecordDispatched(const UDispatchedCommand& command)
{
    if (dispatchLog)
        dispatchLog->push_back(command);
}

bool IsDispatchLogInstalled()
{
    return dispatchLog != nullptr;
}

// The command forms don't log by themselves; recording happens here, so an override has to call
// RecordDispatched to keep its commands in the log.
LRESULT UDialogMainFrame::Dispatch(const UDispatchedCommand& command)
{
    RecordDispatched(command);
    return 0;
}

LRESULT UDialogMainFrame::DispatchCommand(int32_t id)
{
    return Dispatch(UDispatchedCommand::Plain(id));
}

LRESULT UDialogMainFrame::DispatchRectCommand(int32_t id, const TRect& rect)
{
    return Dispatch(UDispatchedCommand::Rect(id, rect));
}

LRESULT UDialogMainFrame::DispatchValueCommand(int32_t id, int32_t value)
{
    return Dispatch(UDispatchedCommand::Value(id, value));
}

LRESULT UDialogMainFrame::DispatchAngleCommand(int32_t id, float angle)
{
    return Dispatch(UDispatchedCommand::Angle(id, angle));
}

LRESULT UDialogMainFrame::DispatchRecordCommand(int32_t id, const int32_t* record, int count)
{
    return Dispatch(UDispatchedCommand::Record(id, record, count));
}

// Asks the virtual GetJobManager, so overriding that alone also provides the current job.
UScanJob* UDialogMainFrame::GetCurrentJob()
{
    UJobManager* jobs = GetJobManager();
    return jobs ? jobs->GetCurrentJob() : nullptr;
}

// Unknown modes and formats outside 0 to 5 are refused. In mode 1241, for example, JPG (5) is
// allowed normally but refused with moreBits, which leaves TIF and PSD.
bool IsFileFormatAllowed(int32_t scanMode, int format, bool moreBits)
{
    if (format < 0 || format > 5)
        return false;
    const bool tifOrPsd = format == 1 || format == 3;
    switch (scanMode) {
    case 1241: case 1243: case 1248: case 1249: case 1250: case 1257:
        return moreBits ? tifOrPsd : true;
    case 1254:
        return true;
    case 1242: case 1255: case 1256:
        return tifOrPsd;
    case 1244: case 1251: case 1252: case 1253:
        return format <= 3;
    case 1247:
        return format != 5;
    case 1258:
        return moreBits ? format == 1 : tifOrPsd;
    default:
        return false;
    }
}
