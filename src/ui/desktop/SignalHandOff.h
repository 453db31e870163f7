#pragma once
// Hands the program's end signals (SIGTERM, SIGINT, SIGHUP) from the signal
// handler to the event loop: the handler only writes the signal number into
// a socket pair, and a socket notifier on the loop's thread reads it and
// emits Received. One hand-off is installed at a time; its destructor puts
// the previous handlers back.
#include <QObject>

#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace quillo {

class QuSignalHandOff : public QObject {
    Q_OBJECT
public:
    explicit QuSignalHandOff(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~QuSignalHandOff() override;
    QuSignalHandOff(const QuSignalHandOff&) = delete;
    QuSignalHandOff& operator=(const QuSignalHandOff&) = delete;

    // False when the socket pair or a handler could not be set up.
    bool IsInstalled() const { return m_installed; }

signals:
    void Received(int signalNumber);

private:
    void ReadPending();

    struct Saved {
        int number;
        struct sigaction action;
    };
    std::vector<Saved> m_saved;
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace quillo
