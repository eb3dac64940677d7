import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { formatFullTime, formatRelativeTime } from "./relativeTime";

// Local calendar dates decide "昨天" and the year, so the zone is fixed (UTC+8, no daylight
// saving) and every clock below is a local time in it.
const savedZone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Asia/Shanghai";
});
afterAll(() => {
  process.env.TZ = savedZone;
});
afterEach(() => {
  vi.useRealTimers();
});

const local = (text: string) => new Date(`${text}+08:00`).toISOString();

describe("formatRelativeTime", () => {
  it.each([
    ["now", "2024-06-15T12:00:00", "2024-06-15T12:00:00", "刚刚"],
    ["59 s", "2024-06-15T12:00:00", "2024-06-15T11:59:01", "刚刚"],
    ["59.9 s rounds down", "2024-06-15T12:00:00", "2024-06-15T11:59:00.100", "刚刚"],
    ["60 s", "2024-06-15T12:00:00", "2024-06-15T11:59:00", "1 分钟前"],
    ["3599 s", "2024-06-15T12:00:00", "2024-06-15T11:00:01", "59 分钟前"],
    ["3600 s", "2024-06-15T12:00:00", "2024-06-15T11:00:00", "1 小时前"],
    ["23:00 yesterday seen at 01:00", "2024-06-15T01:00:00", "2024-06-14T23:00:00", "2 小时前"],
    ["23 h 59 min", "2024-06-15T12:00:00", "2024-06-14T12:01:00", "23 小时前"],
    ["24 h, yesterday's date", "2024-06-15T12:00:00", "2024-06-14T12:00:00", "昨天"],
    ["yesterday 00:00 seen at 23:59", "2024-06-15T23:59:00", "2024-06-14T00:00:00", "昨天"],
    ["26 h across two dates", "2024-06-15T01:00:00", "2024-06-13T23:00:00", "6月13日"],
    ["yesterday across a month end", "2024-03-01T10:00:00", "2024-02-29T09:00:00", "昨天"],
    ["yesterday across a year end", "2024-01-01T10:00:00", "2023-12-31T09:00:00", "昨天"],
    ["earlier year", "2024-01-02T10:00:00", "2023-12-31T09:00:00", "2023年12月31日"],
    ["same year, no leading zeros", "2024-06-15T12:00:00", "2024-01-05T08:00:00", "1月5日"],
    ["a minute in the future", "2024-06-15T12:00:00", "2024-06-15T12:01:00", "刚刚"],
    ["a year in the future", "2024-06-15T12:00:00", "2025-06-15T12:00:00", "刚刚"],
  ])("%s", (_case, now, then, expected) => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(`${now}+08:00`) });
    expect(formatRelativeTime(local(then))).toBe(expected);
  });

  it("reads the stored UTC text in the local zone", () => {
    // 16:30 UTC on 14 June is 00:30 on 15 June in UTC+8: the local date decides.
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2024-06-16T10:00:00+08:00") });
    expect(formatRelativeTime("2024-06-14T16:30:00.000Z")).toBe("昨天");
    expect(formatRelativeTime("2024-06-14T15:30:00.000Z")).toBe("6月14日");
  });

  it("writes the tooltip's full date and time in Chinese, on a 24-hour clock", () => {
    expect(formatFullTime(new Date(2026, 11, 15, 6, 21, 25).toISOString())).toBe(
      "2026年12月15日 06:21:25",
    );
    expect(formatFullTime(new Date(2026, 0, 2, 18, 5, 0).toISOString())).toBe(
      "2026年1月2日 18:05:00",
    );
  });

  it("shows a text that is no date as it is, in the tooltip too", () => {
    expect(formatRelativeTime("not a date")).toBe("not a date");
    expect(formatFullTime("not a date")).toBe("not a date");
  });
});
