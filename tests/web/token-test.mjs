// The page of a gateway whose reading needs the token (protect_all): it asks for the token, then shows the
// sensors live. Run by tst_web_tokens; T7K5_URL, T7K5_TOKEN, T7K5_SENSOR, T7K5_CHROMIUM as page-test.mjs.
import puppeteer from "puppeteer-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const url = new URL(process.env.T7K5_URL);
const failures = [];
const fail = (text) => { failures.push(text); console.log(`FAIL ${text}`); };
const check = (ok, text) => { if (!ok) fail(text); else console.log(`ok   ${text}`); };

const profile = mkdtempSync(join(tmpdir(), "t7k5-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: process.env.T7K5_CHROMIUM || "/usr/bin/chromium", headless: true, args, protocolTimeout: 120000,
});
try {
  const page = await browser.newPage();
  const urls = [];
  page.on("console", (message) => {
    // The 401 that makes the page ask for the token is the browser's to report; nothing else may be.
    if (message.type() === "error" && !/status of 401/.test(message.text())) fail(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => fail(`page error: ${error.message}`));
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    urls.push(request.url());
    if (new URL(request.url()).host !== url.host) {
      fail(`a request to another host: ${request.url()}`);
      request.abort();
      return;
    }
    request.continue();
  });
  await page.goto(url.href, { waitUntil: "load" });
  await page.waitForSelector("#token-form:not([hidden])", { timeout: 30000 });
  check(await page.$$eval(".card", (c) => c.length) === 0, "no card before the token");
  await page.type("#token", process.env.T7K5_TOKEN);
  await page.click('#token-form button[type="submit"]');
  const sensor = process.env.T7K5_SENSOR;
  await page.waitForFunction((n) => {
    const card = document.querySelector(`.card[data-sensor="${n}"]`);
    return card && card.dataset.online === "true" && card.dataset.time;
  }, { timeout: 30000 }, sensor);
  const points = Number(await page.$eval(`.card[data-sensor="${sensor}"]`, (c) => c.dataset.points));
  await page.waitForFunction((n, p) => Number(document.querySelector(`.card[data-sensor="${n}"]`).dataset.points) > p,
    { timeout: 30000 }, sensor, points);
  check(true, `${sensor} shown, live through the stream, after the token`);
  check(urls.every((u) => !u.includes(process.env.T7K5_TOKEN)), "the token is in no URL");
} catch (error) {
  fail(`stopped: ${error.message}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures.length ? `${failures.length} failures` : "all passed");
process.exit(failures.length ? 1 : 0);
