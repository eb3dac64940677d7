import { log } from "../log";
import { invoke } from "../shell";

/** The connection string the host registered the schema migration under. */
const DATABASE_URL = "sqlite:quillory.db";

const DATABASE_UNAVAILABLE = "数据库连接失败，请重启应用";

const ATTEMPTS = 3;
const RETRY_WAIT_MS = 1000;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface Statement {
  query: string;
  values?: unknown[];
}

/** A handle on one loaded connection string; the store service holds the connections. */
export class Database {
  readonly path: string;

  private constructor(path: string) {
    this.path = path;
  }

  static async load(url: string): Promise<Database> {
    const path = await invoke<string>("sql.load", { db: url });
    return new Database(path);
  }

  async execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>("sql.execute", {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  select<T>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>("sql.select", { db: this.path, query, values });
  }

  /** Runs the statements in one transaction: all take effect, or none does. */
  async batch(statements: Statement[]): Promise<ExecuteResult[]> {
    const pairs = await invoke<[number, number][]>("sql.batch", {
      db: this.path,
      statements: statements.map(({ query, values = [] }) => ({ query, values })),
    });
    return pairs.map(([rowsAffected, lastInsertId]) => ({ rowsAffected, lastInsertId }));
  }
}

let currentDatabase: Database | null = null;
let pendingLoad: Promise<Database> | null = null;

async function loadDatabase(): Promise<Database> {
  log.info("Attempting to load database...");
  try {
    const database = await Database.load(DATABASE_URL);
    log.info("Database loaded successfully.");
    currentDatabase = database;
    return database;
  } catch (reason) {
    log.error("数据库初始化失败:", reason);
    pendingLoad = null;
    throw reason;
  }
}

/** Loads the database once; callers that arrive while a load is under way share it. */
export function initDatabase(): Promise<Database> {
  if (currentDatabase) {
    return Promise.resolve(currentDatabase);
  }
  pendingLoad ??= loadDatabase();
  return pendingLoad;
}

/** Gives a handle that has just answered a health check, re-loading up to three times. */
export async function getDatabase(): Promise<Database> {
  let attemptsLeft = ATTEMPTS;
  for (;;) {
    let failure: unknown;
    try {
      const database = currentDatabase ?? (currentDatabase = await initDatabase());
      try {
        await database.execute("SELECT 1");
        return database;
      } catch (reason) {
        log.warn("数据库连接不可用，尝试重新初始化...", reason);
        currentDatabase = null;
        failure = reason;
      }
    } catch (reason) {
      failure = reason;
    }
    attemptsLeft -= 1;
    if (attemptsLeft === 0) {
      log.error("数据库初始化重试失败:", failure);
      throw new Error(DATABASE_UNAVAILABLE);
    }
    log.warn("数据库初始化失败，剩余重试次数: " + attemptsLeft);
    await new Promise((resolve) => setTimeout(resolve, RETRY_WAIT_MS));
    // Cleared only after the wait: a caller of initDatabase during the wait still gets the old
    // settled load.
    pendingLoad = null;
  }
}

/**
 * Runs `work` on a handle from getDatabase, whose own failure passes through as it gave it (it
 * logged that already). A failure of the work is logged under `failure`: with its stack and
 * thrown again, or, where the caller goes on with a `fallback`, with its reason only and
 * answered with the fallback.
 */
export async function withDatabase<T>(
  failure: string,
  work: (db: Database) => Promise<T>,
  fallback?: () => T,
): Promise<T> {
  const db = await getDatabase();
  try {
    return await work(db);
  } catch (reason) {
    if (fallback) {
      log.error(failure, reason);
      return fallback();
    }
    log.failure(failure, reason);
    throw reason;
  }
}
