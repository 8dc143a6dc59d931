// SPDX-License-Identifier: GPL-3.0-or-later
// Window timers: a toolkit timer, a child of the window named after its id.
#include <QTimer>
#include <algorithm>
#include <climits>

#include "framework/ui/AfxQt.h"

namespace {

QString TimerName(std::uintptr_t nIDEvent) { return QStringLiteral("AfxTimer%1").arg(nIDEvent); }

}  // namespace

std::uintptr_t CWnd::SetTimer(std::uintptr_t nIDEvent, unsigned nElapse) {
  QWidget* window = AfxWidgetFromHandle(m_hWnd);
  if (window == nullptr) return 0;
  auto* timer = window->findChild<QTimer*>(TimerName(nIDEvent), Qt::FindDirectChildrenOnly);
  if (timer == nullptr) {
    timer = new QTimer(window);
    timer->setObjectName(TimerName(nIDEvent));
    QObject::connect(timer, &QTimer::timeout, window, [this, nIDEvent] { OnTimer(nIDEvent); });
  }
  timer->start(static_cast<int>(std::min<unsigned>(nElapse, INT_MAX)));
  return nIDEvent;
}

bool CWnd::KillTimer(std::uintptr_t nIDEvent) {
  QWidget* window = AfxWidgetFromHandle(m_hWnd);
  auto* timer = window != nullptr ? window->findChild<QTimer*>(TimerName(nIDEvent), Qt::FindDirectChildrenOnly) : nullptr;
  if (timer == nullptr) return false;
  // Later: KillTimer may be called from the timer's own OnTimer.
  timer->stop();
  timer->setObjectName(QString());
  timer->deleteLater();
  return true;
}

void CWnd::OnTimer(std::uintptr_t /*nIDEvent*/) {}
