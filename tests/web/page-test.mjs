// The gateway's page in Debian's Chromium, headless, through puppeteer-core. Run by tst_web_page against the
// gateway and simulated sensors; every failure ends this program with status 1 and a line saying what.
//
// Environment: T7K5_URL (the gateway's page), T7K5_LIVE (names of the sensors that answer, comma-separated),
// T7K5_SILENT (the one configured with nothing at its address), T7K5_SCREENSHOT (a PNG path),
// T7K5_CHROMIUM (the browser, /usr/bin/chromium by default).
// Talks with the harness on stdin/stdout: it prints "line-loss?" and waits for "go" once the harness has taken
// the line away.
import puppeteer from "puppeteer-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const url = new URL(process.env.T7K5_URL);
const live = process.env.T7K5_LIVE.split(",");
const silent = process.env.T7K5_SILENT;
const screenshot = process.env.T7K5_SCREENSHOT;
const failures = [];
const fail = (text) => { failures.push(text); console.log(`FAIL ${text}`); };
const check = (ok, text) => { if (!ok) fail(text); else console.log(`ok   ${text}`); };

const stdinLines = createInterface({ input: process.stdin });
const nextLine = () => new Promise((resolve) => stdinLines.once("line", resolve));

const profile = mkdtempSync(join(tmpdir(), "t7k5-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");

const browser = await puppeteer.launch({
  executablePath: process.env.T7K5_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args,
  protocolTimeout: 120000,
});

// A page in a context of its own (its own storage: a language chosen in one is not another's).
async function newPage(languages) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (languages) {
    await page.evaluateOnNewDocument((list) => {
      Object.defineProperty(navigator, "languages", { get: () => list });
      Object.defineProperty(navigator, "language", { get: () => list[0] });
    }, languages);
  }
  page.on("console", (message) => {
    if (message.type() === "error") fail(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => fail(`page error: ${error.message}`));
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    const target = new URL(request.url());
    if (target.host !== url.host) {
      fail(`a request to another host: ${request.url()}`);
      request.abort();
      return;
    }
    request.continue();
  });
  return page;
}

// What the API says, from outside the page.
async function api(path) {
  const response = await fetch(new URL(path, url));
  return response.json();
}

const Columns = ["air_temperature_c", "air_humidity_rh", "illuminance_x10lx", "soil_temperature_c", "soil_moisture_pct"];
const Decimals = [2, 2, 0, 2, 2];

try {
  const page = await newPage(["en-US", "en"]);
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url.href, { waitUntil: "load" });

  // One card a configured sensor.
  await page.waitForFunction((n) => document.querySelectorAll(".card").length === n, { timeout: 30000 },
    live.length + 1);
  const names = await page.$$eval(".card", (cards) => cards.map((c) => c.dataset.sensor));
  check(JSON.stringify([...names].sort()) === JSON.stringify([...live, silent].sort()), `cards for ${names}`);
  check(await page.evaluate(() => document.documentElement.lang) === "en", "English for an English browser");

  // Each live card shows, as text, the values of a reading the gateway published, at its decimals.
  for (const name of live) {
    await page.waitForFunction((n) => {
      const card = document.querySelector(`.card[data-sensor="${n}"]`);
      return card && card.dataset.time && card.dataset.online === "true";
    }, { timeout: 30000 }, name);
    const shown = await page.$eval(`.card[data-sensor="${name}"]`, (card) => ({
      time: card.dataset.time,
      values: [...card.querySelectorAll("[data-value]")].map((v) => v.textContent),
      units: [...card.querySelectorAll(".unit")].map((v) => v.textContent),
      badge: card.querySelector(".badge").textContent,
    }));
    const since = Date.parse(shown.time) - 1;
    const history = await api(`/api/sensors/${name}/history?since=${since}`);
    const k = history.time.indexOf(Date.parse(shown.time));
    check(k >= 0, `${name}: the reading shown (${shown.time}) is one the gateway published`);
    if (k >= 0) {
      const published = Columns.map((c, i) => history[c][k].toFixed(Decimals[i]));
      check(JSON.stringify(published) === JSON.stringify(shown.values),
        `${name}: shows ${shown.values.join(" ")}, published ${published.join(" ")}`);
    }
    check(shown.values.every((v, i) => (Decimals[i] === 2 ? /^-?\d+\.\d\d$/ : /^-?\d+$/).test(v)),
      `${name}: two decimals where the window shows two, illuminance whole`);
    check(JSON.stringify(shown.units) === JSON.stringify(["°C", "%RH", "×10 lx", "°C", "%"]), `${name}: units`);
    check(shown.badge === "online", `${name}: online`);
  }

  // The trends gain points as readings come, without a reload.
  const first = live[0];
  const points = async () => Number(await page.$eval(`.card[data-sensor="${first}"]`, (c) => c.dataset.points || 0));
  const before = await points();
  await page.waitForFunction((n, b) => Number(document.querySelector(`.card[data-sensor="${n}"]`).dataset.points) >= b + 2,
    { timeout: 30000 }, first, before);
  check(await points() >= before + 2, `${first}: the trend went from ${before} to ${await points()} points`);
  const canvases = await page.$$eval(`.card[data-sensor="${first}"] canvas`, (c) => c.length);
  check(canvases === 5, `${first}: five trends drawn (${canvases})`);

  // The sensor with nothing at its address shows offline within its misses.
  const silentSetup = (await api("/api/sensors")).sensors.find((s) => s.name === silent);
  const allowMs = silentSetup.offline_after_misses * (silentSetup.interval_ms + 2000) + 10000;
  await page.waitForFunction((n) => document.querySelector(`.card[data-sensor="${n}"]`).dataset.online === "false",
    { timeout: allowMs }, silent);
  const silentCard = await page.$eval(`.card[data-sensor="${silent}"]`, (c) => ({
    badge: c.querySelector(".badge").textContent,
    note: c.querySelector(".offline-note").textContent,
    noteShown: !c.querySelector(".offline-note").hidden,
  }));
  check(silentCard.badge === "offline" && silentCard.noteShown && /not answered/.test(silentCard.note),
    `${silent}: offline, "${silentCard.note}"`);

  // The page at a phone's width: nothing wider than the screen.
  await page.setViewport({ width: 390, height: 844, isMobile: true, deviceScaleFactor: 2 });
  await new Promise((r) => setTimeout(r, 500));
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `phone width: no horizontal scrolling (${overflow} px over)`);
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-phone.png"), fullPage: false });

  // Chinese through the switch, and kept.
  await page.setViewport({ width: 1280, height: 900 });
  await page.click('[data-lang="zh"]');
  const zh = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    caption: document.querySelector('[data-measure="air_temperature_c"] .caption').textContent,
    badge: document.querySelector(".card .badge").textContent,
  }));
  check(zh.lang === "zh-CN" && zh.caption === "空气温度" && ["在线", "离线"].includes(zh.badge),
    `switch to Chinese: ${zh.caption}, ${zh.badge}`);
  await page.click('[data-lang="en"]');

  // Chinese by default for a Chinese browser.
  const zhPage = await newPage(["zh-CN", "zh"]);
  await zhPage.goto(url.href, { waitUntil: "load" });
  await zhPage.waitForSelector(".card .caption");
  const zhDefault = await zhPage.evaluate(() => ({
    lang: document.documentElement.lang,
    caption: document.querySelector('[data-measure="soil_moisture_pct"] .caption').textContent,
  }));
  check(zhDefault.lang === "zh-CN" && zhDefault.caption === "土壤水分", `Chinese browser: ${zhDefault.caption}`);
  await zhPage.close();

  // The picture of the page: the desktop width, everything loaded.
  await new Promise((r) => setTimeout(r, 1500));
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`screenshot ${screenshot}`);

  // The line taken away: the page says so plainly.
  console.log("line-loss?");
  await nextLine();
  await page.waitForFunction(() => document.getElementById("banner").dataset.kind === "line", { timeout: 60000 });
  const banner = await page.$eval("#banner", (b) => ({ text: b.textContent, shown: !b.hidden }));
  check(banner.shown && /lost the serial line/.test(banner.text), `line lost: "${banner.text}"`);
  const allOffline = await page.$$eval(".card", (cards) => cards.every((c) => c.dataset.online === "false"));
  check(allOffline, "line lost: every card offline");
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-line-lost.png"), fullPage: true });
} catch (error) {
  fail(`stopped: ${error.message}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
  stdinLines.close();
}
console.log(failures.length ? `${failures.length} failures` : "all passed");
process.exit(failures.length ? 1 : 0);
