const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;

function isSameLocalDate(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

/** A short Chinese text for how long ago the time was, measured against the clock now. */
export function formatRelativeTime(timestamp: string): string {
  const now = new Date();
  const then = new Date(timestamp);
  if (Number.isNaN(then.getTime())) {
    // A text that is no date would otherwise read "NaN年NaN月NaN日"; show it as stored.
    return timestamp;
  }
  const seconds = Math.floor((now.getTime() - then.getTime()) / 1000);
  if (seconds < MINUTE) {
    return "刚刚";
  }
  if (seconds < HOUR) {
    return `${Math.floor(seconds / MINUTE)} 分钟前`;
  }
  if (seconds < DAY) {
    return `${Math.floor(seconds / HOUR)} 小时前`;
  }
  // The Date constructor carries day 0 back across month and year ends.
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (seconds < 2 * DAY && isSameLocalDate(then, yesterday)) {
    return "昨天";
  }
  const monthDay = `${then.getMonth() + 1}月${then.getDate()}日`;
  return then.getFullYear() === now.getFullYear() ? monthDay : `${then.getFullYear()}年${monthDay}`;
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/**
 * The full local date and time, for tooltips, in Chinese whatever the system's language, on a
 * 24-hour clock (2026年12月15日 06:21:25); a text that is no date, as it is. Written out by hand as
 * the short form above is: every drawn card and row asks at each keystroke, and a locale's
 * formatter costs far more to make than this, while one kept would miss a changed time zone.
 */
export function formatFullTime(timestamp: string): string {
  const time = new Date(timestamp);
  if (Number.isNaN(time.getTime())) {
    return timestamp;
  }
  const clock = [time.getHours(), time.getMinutes(), time.getSeconds()].map(twoDigits).join(":");
  return `${time.getFullYear()}年${time.getMonth() + 1}月${time.getDate()}日 ${clock}`;
}
