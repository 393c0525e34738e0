/** Where the server writes its human-readable lines (start-up, development OTP codes, bugs). */
export type LogSink = (line: string) => void;

export const consoleLog: LogSink = (line) => {
  console.log(line);
};
