// The reading stream as the gateway's pages read it: Server-Sent Events through fetch, so that the token goes
// in a header as for every other request. Each event's data is handed on; a stream quiet for longer than the
// gateway's keep-alive lines allow is taken as lost.
"use strict";
window.T7k5Stream = (function () {
  const QuietMs = 60000;

  // Reads url until the stream ends, is lost or is aborted through controller, then returns (it never
  // throws). answered(response) sees every answer first; up() once the stream is open; data(text) for each
  // event.
  async function read(url, headers, controller, { answered, up, data }) {
    let lastBytes = Date.now();
    const watchdog = setInterval(() => {
      if (Date.now() - lastBytes > QuietMs) controller.abort();
    }, 5000);
    try {
      const response = await fetch(url, {
        headers: { Accept: "text/event-stream", ...headers },
        cache: "no-store", credentials: "omit", signal: controller.signal,
      });
      answered(response);
      if (!response.ok || !response.body) throw new Error(`${url}: ${response.status}`);
      up();
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      let pending = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        lastBytes = Date.now();
        pending += value.replace(/\r\n?/g, "\n");
        let end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
          const lines = pending.slice(0, end).split("\n");
          pending = pending.slice(end + 2);
          const parts = lines.filter((l) => l.startsWith("data:")).map((l) => l.slice(5).replace(/^ /, ""));
          if (parts.length) data(parts.join("\n"));
        }
      }
    } catch (error) {
      // Lost, refused, ended or replaced: the page decides whether to try again.
    } finally {
      clearInterval(watchdog);
    }
  }

  return { read };
})();
