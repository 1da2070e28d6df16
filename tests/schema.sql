-- The four tables of the meal-planning database that the repair works on, reduced to what it
-- reads: recipe headers (food_cookbook_a) with their details (food_cookbook_b), and menus
-- (food_m_a) with theirs (food_m_b).
DROP TABLE IF EXISTS food_cookbook_a, food_cookbook_b, food_m_a, food_m_b;

CREATE TABLE food_cookbook_a (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    sid INT NULL,
    BH VARCHAR(32) NULL,
    weekday INT NULL,
    name VARCHAR(64) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE food_cookbook_b (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    sid INT NULL,
    bh VARCHAR(32) NULL,
    food VARCHAR(64) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE food_m_a (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    BH VARCHAR(32) NULL,
    name VARCHAR(64) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE food_m_b (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    bh VARCHAR(32) NULL,
    food VARCHAR(64) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
